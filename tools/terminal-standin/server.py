#!/usr/bin/env python3
"""A ttyd-like terminal server for trying Zelnory where ttyd itself is not installed.

terminal-standin [--port N] [--credential user:password] [--command CMD]
Serves an xterm.js page on 127.0.0.1 whose WebSocket drives a shell in a pseudo-terminal.
Standard library only; xterm.js comes from the project's node_modules.
"""
import argparse, base64, fcntl, hashlib, json, os, pty, select, signal, socket, struct
import sys, termios, threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

HERE = Path(__file__).resolve().parent
XTERM = HERE.parent.parent / "node_modules" / "@xterm" / "xterm"
FILES = {
    "/": (HERE / "index.html", "text/html; charset=utf-8"),
    "/xterm/xterm.js": (XTERM / "lib" / "xterm.js", "text/javascript; charset=utf-8"),
    "/xterm/xterm.css": (XTERM / "css" / "xterm.css", "text/css; charset=utf-8"),
}
MAGIC = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"


def read_frame(sock):
    def exact(n):
        data = b""
        while len(data) < n:
            chunk = sock.recv(n - len(data))
            if not chunk:
                raise ConnectionError
            data += chunk
        return data
    first, second = exact(2)
    opcode, length = first & 0x0F, second & 0x7F
    if length == 126:
        length = struct.unpack(">H", exact(2))[0]
    elif length == 127:
        length = struct.unpack(">Q", exact(8))[0]
    mask = exact(4) if second & 0x80 else b"\0\0\0\0"
    payload = bytes(b ^ mask[i % 4] for i, b in enumerate(exact(length)))
    return opcode, payload


def send_frame(sock, payload, opcode=2):
    header = bytes([0x80 | opcode])
    if len(payload) < 126:
        header += bytes([len(payload)])
    elif len(payload) < 65536:
        header += bytes([126]) + struct.pack(">H", len(payload))
    else:
        header += bytes([127]) + struct.pack(">Q", len(payload))
    sock.sendall(header + payload)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"  # a 101 answer must be HTTP/1.1 for strict clients
    credential = None
    command = "bash"

    def log_message(self, fmt, *args):
        sys.stderr.write("%s %s\n" % (self.command_line(), fmt % args))

    def command_line(self):
        return "[standin]"

    def authorised(self):
        if not Handler.credential:
            return True
        expected = "Basic " + base64.b64encode(Handler.credential.encode()).decode()
        if self.headers.get("Authorization") == expected:
            return True
        self.send_response(401)
        self.send_header("WWW-Authenticate", 'Basic realm="ttyd"')
        self.send_header("Content-Length", "0")
        self.end_headers()
        return False

    def do_GET(self):
        # As with ttyd, the WebSocket carries a token fetched with the page's credentials
        # instead of relying on the browser to send them with the upgrade.
        if self.path == "/ws" and self.headers.get("Upgrade", "").lower() == "websocket":
            return self.websocket()
        if not self.authorised():
            return
        if self.path == "/token":
            body = json.dumps({"token": self.token()}).encode()
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        path, kind = FILES.get(self.path.split("?")[0], (None, None))
        if not path:
            self.send_error(404)
            return
        body = path.read_bytes()
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    @staticmethod
    def token():
        credential = Handler.credential or ""
        return base64.b64encode(credential.encode()).decode()

    def websocket(self):
        key = self.headers["Sec-WebSocket-Key"]
        accept = base64.b64encode(hashlib.sha1((key + MAGIC).encode()).digest()).decode()
        self.send_response(101)
        self.send_header("Upgrade", "websocket")
        self.send_header("Connection", "Upgrade")
        self.send_header("Sec-WebSocket-Accept", accept)
        self.end_headers()
        sock = self.connection
        try:
            opcode, payload = read_frame(sock)
            if opcode != 1 or json.loads(payload).get("AuthToken") != self.token():
                send_frame(sock, b"", opcode=8)
                return
        except (ConnectionError, OSError, ValueError, AttributeError):
            return
        pid, fd = pty.fork()
        if pid == 0:
            os.environ["TERM"] = "xterm-256color"
            os.execvp("sh", ["sh", "-c", Handler.command])

        def pump():
            try:
                while True:
                    ready, _, _ = select.select([fd], [], [], 1.0)
                    if ready:
                        data = os.read(fd, 65536)
                        if not data:
                            break
                        send_frame(sock, data)
            except OSError:
                pass
        threading.Thread(target=pump, daemon=True).start()
        try:
            while True:
                opcode, payload = read_frame(sock)
                if opcode == 8:
                    break
                if opcode != 1:
                    continue
                message = json.loads(payload)
                if "input" in message:
                    os.write(fd, message["input"].encode())
                if "resize" in message:
                    cols, rows = message["resize"]
                    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
        except (ConnectionError, OSError, ValueError) as error:
            sys.stderr.write("[standin] terminal closed: %r\n" % (error,))
        finally:
            os.kill(pid, signal.SIGHUP)
            os.close(fd)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=7681)
    parser.add_argument("--credential", help="user:password, as ttyd's -c")
    parser.add_argument("--command", default="bash --norc -i", help="what runs in the terminal")
    args = parser.parse_args()
    if not (XTERM / "lib" / "xterm.js").exists():
        sys.exit("xterm.js is missing: run 'npm ci' at the top of the repository")
    Handler.credential = args.credential
    Handler.command = args.command
    server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    print("Listening on http://127.0.0.1:%d/" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
