#!/usr/bin/python3
"""Small FTP server for tests, the demo and benchmarks.

Serves one folder to one user on a loopback address. The chosen port is written to --port-file
(or printed as "PORT n" on stdout) so the caller can start it on a free port (--port 0) and find it.
Runs until SIGTERM/SIGINT.

The password comes from --password or from the environment variable named by --password-env
(default XPL_FTP_PASSWORD); it is never printed or logged.

Fault modes, so clients can be tested against a real server misbehaving:
  --refuse-logins N       the first N logins fail with 530 even with the right password
  --drop-transfers N      the first N RETR transfers are aborted after a few bytes (426)
  --never-connect-back    PORT/EPRT are accepted but the data connection is never opened
Missing files are simply absent from the served folder.

Needs Debian's python3-pyftpdlib, so run it with /usr/bin/python3.
"""

import argparse
import logging
import os
import signal
import sys

from pyftpdlib.authorizers import AuthenticationFailed, DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FileProducer, FTPHandler
from pyftpdlib.servers import FTPServer


class FaultState:
    """Counters shared by every connection of this server process."""

    refuse_logins = 0
    drop_transfers = 0
    drop_after_bytes = 16
    never_connect_back = False


class RefusingAuthorizer(DummyAuthorizer):
    """Fails the first FaultState.refuse_logins logins, then checks normally."""

    def validate_authentication(self, username, password, handler):
        if FaultState.refuse_logins > 0:
            FaultState.refuse_logins -= 1
            raise AuthenticationFailed("Login incorrect.")
        super().validate_authentication(username, password, handler)


class TransferDropped(Exception):
    """Raised by DroppingProducer once its few bytes are sent."""


class DroppingProducer(FileProducer):
    """Sends a few bytes of the file, then breaks off the transfer."""

    def __init__(self, file, type, limit):
        super().__init__(file, type)
        self._left = limit

    def more(self):
        if self._left <= 0:
            raise TransferDropped()
        data = self.file.read(self._left)
        self._left -= len(data)
        if not data:
            raise TransferDropped()
        return data


class DroppingDTPHandler(DTPHandler):
    """Closes the data connection and answers 426 when a transfer is dropped on purpose."""

    def handle_error(self):
        try:
            raise
        except TransferDropped:
            self._resp = ("426 Connection closed; transfer aborted.", logging.getLogger().info)
            self.close()
        except BaseException:
            super().handle_error()


class FaultyHandler(FTPHandler):
    # Faults must fire at once and the producer must be used (sendfile would bypass it).
    auth_failed_timeout = 0
    use_sendfile = False
    # Active mode on loopback: the data connection goes back to the client's own address.
    permit_foreign_addresses = True
    permit_privileged_ports = False
    dtp_handler = DroppingDTPHandler

    def _make_eport(self, ip, port):
        if FaultState.never_connect_back:
            # Accept the address but never open the connection: the client waits for it in vain.
            self.respond("200 Active data connection accepted.")
            return
        super()._make_eport(ip, port)

    def push_dtp_data(self, data, isproducer=False, file=None, cmd=None):
        if cmd == "RETR" and isproducer and FaultState.drop_transfers > 0:
            FaultState.drop_transfers -= 1
            data = DroppingProducer(data.file, data.type, FaultState.drop_after_bytes)
        super().push_dtp_data(data, isproducer, file, cmd)

    def log_cmd(self, cmd, arg, respcode, respstr):
        # PASS arguments never reach the log.
        if cmd == "PASS":
            arg = "******"
        super().log_cmd(cmd, arg, respcode, respstr)


def main():
    parser = argparse.ArgumentParser(description="Test FTP server (loopback only)")
    parser.add_argument("--root", required=True, help="folder served as the user's home")
    parser.add_argument("--user", default="xpl")
    parser.add_argument("--password", default=None, help="password (else from --password-env)")
    parser.add_argument("--password-env", default="XPL_FTP_PASSWORD")
    parser.add_argument("--host", default="127.0.0.1", help="127.0.0.1 or ::1")
    parser.add_argument("--port", type=int, default=0, help="0 picks a free port")
    parser.add_argument("--port-file", default=None)
    parser.add_argument("--refuse-logins", type=int, default=0)
    parser.add_argument("--drop-transfers", type=int, default=0)
    parser.add_argument("--drop-after-bytes", type=int, default=16)
    parser.add_argument("--never-connect-back", action="store_true")
    parser.add_argument("--verbose", action="store_true", help="log commands to stderr")
    args = parser.parse_args()

    if args.host not in ("127.0.0.1", "::1", "localhost"):
        parser.error("only loopback addresses are served")
    password = args.password if args.password is not None else os.environ.get(args.password_env)
    if password is None:
        parser.error("no password: use --password or set " + args.password_env)
    if not os.path.isdir(args.root):
        parser.error("root folder does not exist: " + args.root)

    FaultState.refuse_logins = args.refuse_logins
    FaultState.drop_transfers = args.drop_transfers
    FaultState.drop_after_bytes = max(0, args.drop_after_bytes)
    FaultState.never_connect_back = args.never_connect_back

    logging.basicConfig(stream=sys.stderr,
                        level=logging.INFO if args.verbose else logging.WARNING)

    authorizer = RefusingAuthorizer()
    authorizer.add_user(args.user, password, os.path.abspath(args.root), perm="elr")
    FaultyHandler.authorizer = authorizer
    FaultyHandler.banner = "xpl test FTP server ready."

    server = FTPServer((args.host, args.port), FaultyHandler)
    port = server.socket.getsockname()[1]

    if args.port_file:
        # Written to a side name and renamed so a reader never sees a half-written port.
        tmp = args.port_file + ".tmp"
        with open(tmp, "w") as f:
            f.write("%d\n" % port)
        os.replace(tmp, args.port_file)
    else:
        print("PORT %d" % port, flush=True)

    def stop(signum, frame):
        server.close_all()
        sys.exit(0)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    server.serve_forever(handle_exit=False)


if __name__ == "__main__":
    main()
