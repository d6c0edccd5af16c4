#!/usr/bin/env python3
"""A stand-in for a ttyd 1.7 server, for testing Zelnory where ttyd itself is not installed.

server.py [-p PORT] [-c USER:PASSWORD] [-W] [-t KEY=VALUE]... [-O] [-m N] [-o] COMMAND [ARG]...

Serves an xterm.js page on 127.0.0.1 and speaks ttyd's WebSocket protocol ("tty") over /ws,
one COMMAND in a pseudo-terminal per connection. Standard library only; xterm.js comes from
the project's node_modules. See README.md for what it reproduces and what it does not.

stdout: first "Listening on http://127.0.0.1:PORT/", then one JSON object per line for each
event a test may want to see (requests, handshakes, authentication, processes, closes).
stderr: a human log in the manner of ttyd's.
"""
import argparse, base64, fcntl, hashlib, json, os, pty, select, signal, socket, struct
import sys, termios, threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

HERE = Path(__file__).resolve().parent
MODULES = HERE.parent.parent / "node_modules" / "@xterm"
XTERM = MODULES / "xterm"
FILES = {
    "/": (HERE / "index.html", "text/html; charset=utf-8"),
    "/xterm/xterm.js": (XTERM / "lib" / "xterm.js", "text/javascript; charset=utf-8"),
    "/xterm/xterm.css": (XTERM / "css" / "xterm.css", "text/css; charset=utf-8"),
    # ttyd's page draws with the WebGL addon, falling back to the canvas one, then to DOM.
    "/xterm/addon-webgl.js": (MODULES / "addon-webgl" / "lib" / "addon-webgl.js",
                              "text/javascript; charset=utf-8"),
    "/xterm/addon-canvas.js": (MODULES / "addon-canvas" / "lib" / "addon-canvas.js",
                               "text/javascript; charset=utf-8"),
}
GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"

# Client commands and server messages: the first byte of every WebSocket message.
INPUT, RESIZE, PAUSE, RESUME, JSON_DATA = b"0", b"1", b"2", b"3", b"{"
OUTPUT, SET_WINDOW_TITLE, SET_PREFERENCES = b"0", b"1", b"2"

# Close codes (RFC 6455 section 7.4.1).
NORMAL, PROTOCOL_ERROR, INVALID_DATA, POLICY_VIOLATION, TOO_BIG = 1000, 1002, 1007, 1008, 1009
ABNORMAL = 1006  # reserved for "no close frame", yet ttyd sends it for a failed command

MAX_MESSAGE = 16 * 1024 * 1024

_print_lock = threading.Lock()


def event(kind, **fields):
    with _print_lock:
        sys.stdout.write(json.dumps({"event": kind, **fields}) + "\n")
        sys.stdout.flush()


def log(text):
    with _print_lock:
        sys.stderr.write("[standin] %s\n" % text)
        sys.stderr.flush()


class Closed(Exception):
    """The peer broke the WebSocket protocol: close with this code."""

    def __init__(self, code, reason=""):
        super().__init__(reason)
        self.code, self.reason = code, reason


def unmask(data, mask):
    if not data:
        return data
    n = len(data)
    key = (mask * (n // 4 + 1))[:n]
    return (int.from_bytes(data, "big") ^ int.from_bytes(key, "big")).to_bytes(n, "big")


def frame(opcode, payload=b""):
    header = bytes([0x80 | opcode])
    n = len(payload)
    if n < 126:
        header += bytes([n])
    elif n < 65536:
        header += bytes([126]) + struct.pack(">H", n)
    else:
        header += bytes([127]) + struct.pack(">Q", n)
    return header + payload


class WebSocket:
    """Server side of one WebSocket: whole messages in, frames out; pings answered here."""

    def __init__(self, reader, sock):
        self.reader, self.sock = reader, sock
        self.write_lock = threading.Lock()
        self.close_sent = False

    def _exact(self, n):
        data = self.reader.read(n)
        if data is None or len(data) < n:
            raise EOFError
        return data

    def send(self, opcode, payload=b""):
        with self.write_lock:
            if self.close_sent:
                return False
            try:
                self.sock.sendall(frame(opcode, payload))
            except OSError:
                return False
            return True

    def close(self, code, reason=""):
        with self.write_lock:
            if self.close_sent:
                return
            self.close_sent = True
            try:
                self.sock.sendall(frame(8, struct.pack(">H", code) + reason.encode()[:120]))
            except OSError:
                pass

    def receive(self):
        """The next data message as (opcode, payload), or None once the peer closed."""
        message, message_opcode = [], None
        size = 0
        while True:
            first, second = self._exact(2)
            fin, rsv, opcode = first & 0x80, first & 0x70, first & 0x0F
            masked, length = second & 0x80, second & 0x7F
            if rsv:
                raise Closed(PROTOCOL_ERROR, "no extension was negotiated")
            if not masked:
                raise Closed(PROTOCOL_ERROR, "client frames must be masked")
            if length == 126:
                length = struct.unpack(">H", self._exact(2))[0]
            elif length == 127:
                length = struct.unpack(">Q", self._exact(8))[0]
            if opcode >= 8 and (not fin or length > 125):
                raise Closed(PROTOCOL_ERROR, "bad control frame")
            if size + length > MAX_MESSAGE:
                raise Closed(TOO_BIG, "message too big")
            mask = self._exact(4)
            payload = unmask(self._exact(length), mask)
            if opcode == 8:
                code = struct.unpack(">H", payload[:2])[0] if len(payload) >= 2 else NORMAL
                self.close(code if len(payload) >= 2 else NORMAL)
                return None
            if opcode == 9:
                self.send(10, payload)
                continue
            if opcode == 10:
                continue
            if opcode in (1, 2):
                if message_opcode is not None:
                    raise Closed(PROTOCOL_ERROR, "new message inside a fragmented one")
                message_opcode = opcode
            elif opcode == 0:
                if message_opcode is None:
                    raise Closed(PROTOCOL_ERROR, "continuation without a message")
            else:
                raise Closed(PROTOCOL_ERROR, "unknown opcode %d" % opcode)
            message.append(payload)
            size += length
            if fin:
                data = b"".join(message)
                if message_opcode == 1:
                    try:
                        data.decode("utf-8")
                    except UnicodeDecodeError:
                        raise Closed(INVALID_DATA, "text message is not UTF-8")
                return message_opcode, data


class Terminal:
    """One command in a pseudo-terminal, pumped to one WebSocket."""

    def __init__(self, server, ws, peer):
        self.server, self.ws, self.peer = server, ws, peer
        self.pid = self.fd = None
        self.resumed = threading.Event()
        self.resumed.set()
        # Held while reading and sending, so that once pause() returns nothing more is read.
        self.read_lock = threading.Lock()
        self.pump_done = threading.Event()

    def spawn(self, columns, rows):
        options = self.server.options
        pid, fd = pty.fork()
        if pid == 0:
            try:
                fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
                os.environ["TERM"] = "xterm-256color"
                os.execvp(options.command[0], options.command)
            finally:
                os._exit(127)
        self.pid, self.fd = pid, fd
        log("started process, pid: %d" % pid)
        event("spawn", pid=pid, columns=columns, rows=rows)
        threading.Thread(target=self.pump, daemon=True).start()

    def resize(self, columns, rows):
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))

    def write(self, data):
        view = memoryview(data)
        while view:
            written = os.write(self.fd, view)
            view = view[written:]

    def pump(self):
        try:
            while True:
                # Paused: the pty is not read, so a fast writer blocks on a full pty buffer.
                self.resumed.wait()
                ready, _, _ = select.select([self.fd], [], [], 0.5)
                if not ready:
                    continue
                with self.read_lock:
                    if not self.resumed.is_set():
                        continue
                    try:
                        data = os.read(self.fd, 131072)
                    except OSError:
                        data = b""  # EIO: every slave side closed, the command is gone
                    if not data or not self.ws.send(2, OUTPUT + data):
                        break
        finally:
            status = os.waitpid(self.pid, 0)[1]
            exit_code = os.waitstatus_to_exitcode(status)
            log("process exited with code %d, pid: %d" % (exit_code, self.pid))
            # ttyd 1.7.7 closes with 1000 after a zero exit and puts 1006 in the close frame
            # otherwise (ttyd issue #1395).
            code = NORMAL if exit_code == 0 else ABNORMAL
            if not self.ws.close_sent:
                event("exit", pid=self.pid, code=exit_code, close=code)
                self.ws.close(code)
                try:
                    self.ws.sock.shutdown(socket.SHUT_WR)
                except OSError:
                    pass
            else:
                event("exit", pid=self.pid, code=exit_code, close=None)
            os.close(self.fd)
            self.pump_done.set()

    def pause(self):
        with self.read_lock:
            self.resumed.clear()

    def hang_up(self):
        if self.pid is not None and not self.pump_done.is_set():
            try:
                os.kill(self.pid, signal.SIGHUP)  # ttyd's default close signal
            except ProcessLookupError:
                pass
            self.resumed.set()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "standin"

    def log_message(self, fmt, *args):
        pass  # our own lines instead, in log() and event()

    @property
    def options(self):
        return self.server.options

    def authorization(self):
        """'ok', 'missing' or 'wrong'; always 'ok' without -c."""
        if not self.options.credential:
            return "ok"
        given = self.headers.get("Authorization")
        if given is None:
            return "missing"
        expected = "Basic " + base64.b64encode(self.options.credential.encode()).decode()
        return "ok" if given == expected else "wrong"

    def answer(self, status, body=b"", kind="text/plain; charset=utf-8", extra=()):
        self.send_response(status)
        for name, value in extra:
            self.send_header(name, value)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)
        event("http", method=self.command, path=self.path, status=status)

    def do_GET(self):
        if self.headers.get("Upgrade", "").lower() == "websocket":
            return self.upgrade()
        self.http()

    def do_HEAD(self):
        self.http()

    def do_POST(self):
        self.http()

    def http(self):
        log("HTTP %s - %s" % (self.path, self.client_address[0]))
        if self.authorization() != "ok":
            return self.answer(401, b"401 Unauthorized\n",
                               extra=[("WWW-Authenticate", 'Basic realm="ttyd"')])
        if self.command not in ("GET", "HEAD"):
            return self.answer(405, b"405 Method Not Allowed\n")
        path = self.path.split("?")[0]
        if path == "/token":
            token = base64.b64encode(self.options.credential.encode()).decode() \
                if self.options.credential else ""
            return self.answer(200, json.dumps({"token": token}).encode(), "application/json;charset=utf-8")
        file, kind = FILES.get(path, (None, None))
        if not file:
            return self.answer(404, b"404 Not Found\n")
        self.answer(200, file.read_bytes(), kind)

    def refuse(self, why, **fields):
        # libwebsockets hangs up on a handshake its user code denies: no HTTP answer at all.
        log("User code denied connection (%s)" % why)
        event("handshake", outcome="denied", reason=why, **fields)
        self.close_connection = True

    def upgrade(self):
        protocols = [p.strip() for p in self.headers.get("Sec-WebSocket-Protocol", "").split(",") if p.strip()]
        auth = self.authorization()
        seen = dict(path=self.path, protocols=protocols, authorization=auth,
                    origin=self.headers.get("Origin"))
        key = self.headers.get("Sec-WebSocket-Key", "")
        if self.headers.get("Sec-WebSocket-Version") != "13" or len(base64.b64decode(key + "==", validate=False)) < 16:
            log("bad WebSocket handshake")
            event("handshake", outcome="bad-request", **seen)
            return self.answer(400, b"400 Bad Request\n")
        if not protocols:
            # No "tty": the connection opens but never reaches the terminal (ttyd issue #184).
            return self.idle(key, seen)
        if "tty" not in protocols:
            return self.refuse("no supported protocol", **seen)
        if auth != "ok":
            return self.refuse("authorization " + auth, **seen)
        if self.options.check_origin and not self.same_origin():
            return self.refuse("origin", **seen)
        if self.path.split("?")[0] != "/ws":
            return self.refuse("path", **seen)
        with self.server.lock:
            if self.options.once and self.server.served:
                return self.refuse("once", **seen)
            if self.options.max_clients and self.server.clients >= self.options.max_clients:
                return self.refuse("max clients", **seen)
            self.server.clients += 1
            self.server.served += 1
        try:
            self.accept(key, "tty")
            event("handshake", outcome="accepted", clients=self.server.clients, **seen)
            log("WS   %s - %s, clients: %d" % (self.path, self.client_address[0], self.server.clients))
            self.terminal_session()
        finally:
            with self.server.lock:
                self.server.clients -= 1
            log("WS closed from %s, clients: %d" % (self.client_address[0], self.server.clients))
            event("closed", clients=self.server.clients)
            if self.options.once:
                threading.Thread(target=self.server.shutdown, daemon=True).start()

    def same_origin(self):
        origin = self.headers.get("Origin", "")
        host = self.headers.get("Host", "")
        scheme, _, rest = origin.partition("://")
        return bool(host) and scheme in ("http", "https") and rest.rstrip("/").lower() == host.lower()

    def accept(self, key, protocol):
        accept = base64.b64encode(hashlib.sha1((key + GUID).encode()).digest()).decode()
        self.send_response(101, "Switching Protocols")
        self.send_header("Upgrade", "websocket")
        self.send_header("Connection", "Upgrade")
        self.send_header("Sec-WebSocket-Accept", accept)
        if protocol:
            self.send_header("Sec-WebSocket-Protocol", protocol)
        self.end_headers()
        self.wfile.flush()
        self.close_connection = True

    def idle(self, key, seen):
        self.accept(key, None)
        event("handshake", outcome="no-tty", **seen)
        ws = WebSocket(self.rfile, self.connection)
        try:
            while ws.receive() is not None:
                pass
        except Closed as error:
            ws.close(error.code, error.reason)
        except (EOFError, OSError):
            pass

    def terminal_session(self):
        ws = WebSocket(self.rfile, self.connection)
        terminal = Terminal(self.server, ws, self.client_address[0])
        authenticated = False
        try:
            while True:
                message = ws.receive()
                if message is None:
                    event("client-close")
                    break
                _, data = message
                if not data:
                    continue
                command = data[:1]
                if command == JSON_DATA and terminal.pid is None:
                    try:
                        hello = json.loads(data)
                        token = hello.get("AuthToken", "")
                        columns, rows = int(hello.get("columns", 80)), int(hello.get("rows", 24))
                    except (ValueError, AttributeError, TypeError):
                        raise Closed(INVALID_DATA, "bad JSON")
                    expected = base64.b64encode(self.options.credential.encode()).decode() \
                        if self.options.credential else None
                    if expected is not None and token != expected:
                        log("WS authentication failed with token: %s" % token)
                        event("auth", outcome="wrong-token")
                        raise Closed(POLICY_VIOLATION)
                    authenticated = True
                    event("auth", outcome="ok", columns=columns, rows=rows)
                    ws.send(2, SET_WINDOW_TITLE + self.server.title.encode())
                    ws.send(2, SET_PREFERENCES + json.dumps(self.server.preferences).encode())
                    terminal.spawn(columns, rows)
                    continue
                if not authenticated:
                    if self.options.credential:
                        raise Closed(POLICY_VIOLATION)
                    continue
                if command == INPUT:
                    if self.options.writable:
                        terminal.write(data[1:])
                elif command == RESIZE:
                    try:
                        size = json.loads(data[1:])
                        terminal.resize(int(size["columns"]), int(size["rows"]))
                    except (ValueError, KeyError, TypeError):
                        log("bad resize message")
                elif command == PAUSE:
                    terminal.pause()
                elif command == RESUME:
                    terminal.resumed.set()
                else:
                    log("unknown message type: %r" % command)
        except Closed as error:
            log("closing with %d %s" % (error.code, error.reason))
            event("protocol-close", code=error.code, reason=error.reason)
            ws.close(error.code, error.reason)
        except (EOFError, OSError):
            event("client-gone")
        finally:
            terminal.hang_up()
            if terminal.pid is not None:
                terminal.pump_done.wait(10)


def client_option(text):
    key, sep, value = text.partition("=")
    if not sep or not key:
        raise argparse.ArgumentTypeError("expected key=value: %r" % text)
    try:
        return key, json.loads(value)  # -t fontSize=20, -t 'theme={"background": "green"}'
    except ValueError:
        return key, value  # -t cursorStyle=bar


def parse(argv):
    parser = argparse.ArgumentParser(prog="server.py", description=__doc__.splitlines()[0])
    parser.add_argument("-p", "--port", type=int, default=7681, help="0 picks a free port")
    parser.add_argument("-c", "--credential", help="user:password for basic authentication")
    parser.add_argument("-W", "--writable", action="store_true", help="let clients write to the TTY")
    parser.add_argument("-t", "--client-option", type=client_option, action="append", default=[],
                        metavar="KEY=VALUE", help="sent to the page as preferences")
    parser.add_argument("-O", "--check-origin", action="store_true",
                        help="refuse WebSocket handshakes from another origin")
    parser.add_argument("-m", "--max-clients", type=int, default=0, help="0: no limit")
    parser.add_argument("-o", "--once", action="store_true",
                        help="accept one client and exit when it disconnects")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    options = parser.parse_args(argv)
    if not options.command:
        parser.error("a command to run is required, e.g. bash")
    if options.credential is not None and ":" not in options.credential:
        parser.error("credential must be user:password")
    return options


def main(argv=None):
    options = parse(sys.argv[1:] if argv is None else argv)
    if not (XTERM / "lib" / "xterm.js").exists():
        sys.exit("xterm.js is missing: run 'npm ci' at the top of the repository")
    server = ThreadingHTTPServer(("127.0.0.1", options.port), Handler)
    server.daemon_threads = True
    server.options = options
    server.lock = threading.Lock()
    server.clients = server.served = 0
    server.title = "%s (%s)" % (" ".join(options.command), socket.gethostname())
    server.preferences = dict(options.client_option)
    if not options.writable:
        log("The --writable option is not set, will start in readonly mode")
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    print("Listening on http://127.0.0.1:%d/" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
