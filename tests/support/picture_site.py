#!/usr/bin/env python3
"""An old blog's pictures on 127.0.0.1, for the publishing tests and benchmark.

    picture_site.py [--oversize BYTES] [--log FILE]
        prints the port on a line of its own, then serves until killed; --log appends the path of
        every request to FILE, a line each

Every GET is answered with a small real picture of the kind its name ends in (.png, .gif, anything
else a JPEG), as WordPress's media library checks what a file really is. A name with "oversize" in
it is answered with a JPEG padded to BYTES (default 1 MiB), for a site's upload limit. Every
picture differs from the others (its name is written into it), as real ones do.
"""

import argparse
import http.server
import subprocess
import sys
import threading

# A 16x16 picture of each kind, made by PHP's GD (WordPress needs PHP anyway).
MAKE = r'''
$image = imagecreatetruecolor(16, 16);
imagefilledrectangle($image, 0, 0, 15, 15, imagecolorallocate($image, 200, 120, 40));
ob_start();
switch ($argv[1]) {
case "png": imagepng($image); break;
case "gif": imagegif($image); break;
default: imagejpeg($image, null, 80);
}
echo ob_get_clean();
'''


def make(kind):
    return subprocess.run(["php", "-r", MAKE, kind], check=True, capture_output=True).stdout


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--oversize", type=int, default=1 << 20)
    ap.add_argument("--log")
    args = ap.parse_args()
    log_lock = threading.Lock()
    pictures = {kind: make(kind) for kind in ("jpg", "png", "gif")}

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_GET(self):
            path = self.path.split("?", 1)[0]
            if args.log:
                with log_lock, open(args.log, "a", encoding="utf-8") as log:
                    log.write(path + "\n")
            kind = path.rsplit(".", 1)[-1].lower()
            kind = kind if kind in pictures else "jpg"
            body = pictures[kind]
            # A comment-like tail after the picture's end: readers stop at the end marker.
            body += b"\0" + path.encode("utf-8")
            if "oversize" in path:
                body += b"\0" * max(0, args.oversize - len(body))
            self.send_response(200)
            self.send_header("Content-Type", {"jpg": "image/jpeg", "png": "image/png", "gif": "image/gif"}[kind])
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *unused):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
