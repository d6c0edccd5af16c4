# cmake -DROOT=<folder> -DOUTPUT=<file.cpp> -P embed_assets.cmake
# Writes every folder and file below ROOT as entries of a read-only tree, sorted by path.
file(GLOB_RECURSE _entries LIST_DIRECTORIES true RELATIVE "${ROOT}" "${ROOT}/*")
list(SORT _entries)

set(_data "")
set(_table "")
set(_index 0)
foreach(_entry IN LISTS _entries)
    if(IS_DIRECTORY "${ROOT}/${_entry}")
        string(APPEND _table "    {\"${_entry}\", true, {}},\n")
        continue()
    endif()
    file(SIZE "${ROOT}/${_entry}" _size)
    if(_size EQUAL 0)
        string(APPEND _table "    {\"${_entry}\", false, {}},\n")
        continue()
    endif()
    file(READ "${ROOT}/${_entry}" _hex HEX)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
    string(REGEX REPLACE "((0x..,){16})" "\\1\n    " _bytes "${_bytes}")
    string(APPEND _data "// ${_entry}\nconst unsigned char kData${_index}[] = {\n    ${_bytes}\n};\n\n")
    string(APPEND _table
        "    {\"${_entry}\", false, {reinterpret_cast<const char*>(kData${_index}), ${_size}}},\n")
    math(EXPR _index "${_index} + 1")
endforeach()

file(WRITE "${OUTPUT}.tmp" "// Generated from the front-end tree by cmake/embed_assets.cmake; do not edit.
#include \"host/core/page_origin/asset_tree.h\"

namespace zelnory {
namespace {

${_data}const AssetEntry kEntries[] = {
${_table}};

}  // namespace

const AssetTree& EmbeddedAssetTree() {
    static const AssetTree tree{kEntries};
    return tree;
}

}  // namespace zelnory
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
