// A program that holds nothing but the executable resources, so that they can be read back from
// a linked image before, and besides, the real program.
int main() {
    return 0;
}
