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
  --refuse-active         PORT/EPRT are refused (500), as by a server that allows passive mode only
  --endless               SIZE is refused and every RETR streams bytes without end
  --announce-size N       SIZE answers N whatever the file's real size
  --drip N                every RETR sends its file at N bytes a second
  --max-connections N     pyftpdlib's own limit of open connections: one more is answered
                          "421 Too many connections" at once (1: every client is turned away)
Missing files are simply absent from the served folder.

  --tls CERT_OUT          explicit TLS (AUTH TLS) required on the control and data connections,
                          with a fresh self-signed certificate for 127.0.0.1, ::1 and localhost
                          written to CERT_OUT (PEM) for the client to trust

Needs Debian's python3-pyftpdlib (and python3-openssl for --tls), so run it with /usr/bin/python3.
"""

import argparse
import logging
import os
import signal
import sys

from pyftpdlib.authorizers import AuthenticationFailed, DummyAuthorizer
from pyftpdlib.handlers import FileProducer, FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer


class FaultState:
    """Counters shared by every connection of this server process."""

    refuse_logins = 0
    drop_transfers = 0
    drop_after_bytes = 16
    never_connect_back = False
    refuse_active = False
    endless = False
    announce_size = None
    drip = 0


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


class EndlessProducer:
    """Sends the same block again and again, never ending."""

    def __init__(self):
        self._block = b"x" * 65536

    def more(self):
        return self._block


class DripProducer(FileProducer):
    """Hands the file over one byte at a time, so the throttled channel sends it slowly."""

    def more(self):
        return self.file.read(1)


class FaultyDTPMixin:
    """Closes the data connection and answers 426 when a transfer is dropped on purpose."""

    def handle_error(self):
        try:
            raise
        except TransferDropped:
            self._resp = ("426 Connection closed; transfer aborted.", logging.getLogger().info)
            self.close()
        except BaseException:
            super().handle_error()


class DroppingDTPHandler(FaultyDTPMixin, ThrottledDTPHandler):
    """The plain data channel; throttled only when --drip asks (write_limit 0 is no limit)."""


class FaultyMixin:
    # Faults must fire at once and the producer must be used (sendfile would bypass it).
    auth_failed_timeout = 0
    use_sendfile = False
    # Active mode on loopback: the data connection goes back to the client's own address.
    permit_foreign_addresses = True
    permit_privileged_ports = False

    def ftp_PORT(self, line):
        if FaultState.refuse_active:
            self.respond("500 Active mode is not allowed here; use passive mode.")
            return
        super().ftp_PORT(line)

    def ftp_EPRT(self, line):
        if FaultState.refuse_active:
            self.respond("500 Active mode is not allowed here; use passive mode.")
            return
        super().ftp_EPRT(line)

    def ftp_SIZE(self, path):
        if FaultState.endless:
            self.respond("502 SIZE not implemented.")
            return
        if FaultState.announce_size is not None:
            self.respond("213 %d" % FaultState.announce_size)
            return
        super().ftp_SIZE(path)

    def _make_eport(self, ip, port):
        if FaultState.never_connect_back:
            # Accept the address but never open the connection: the client waits for it in vain.
            self.respond("200 Active data connection accepted.")
            return
        super()._make_eport(ip, port)

    def push_dtp_data(self, data, isproducer=False, file=None, cmd=None):
        if cmd == "RETR" and isproducer:
            if FaultState.endless:
                data = EndlessProducer()
            elif FaultState.drip > 0:
                data = DripProducer(data.file, data.type)
            elif FaultState.drop_transfers > 0:
                FaultState.drop_transfers -= 1
                data = DroppingProducer(data.file, data.type, FaultState.drop_after_bytes)
        super().push_dtp_data(data, isproducer, file, cmd)

    def log_cmd(self, cmd, arg, respcode, respstr):
        # PASS arguments never reach the log.
        if cmd == "PASS":
            arg = "******"
        super().log_cmd(cmd, arg, respcode, respstr)


class FaultyHandler(FaultyMixin, FTPHandler):
    dtp_handler = DroppingDTPHandler


def write_self_signed(pem_for_server, cert_out):
    """A fresh EC key and a certificate for the loopback names; key+cert for the server, the
    certificate alone for the client."""
    import datetime
    import ipaddress

    from cryptography import x509
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import ec
    from cryptography.x509.oid import NameOID

    key = ec.generate_private_key(ec.SECP256R1())
    name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "localhost")])
    now = datetime.datetime.now(datetime.timezone.utc)
    cert = (x509.CertificateBuilder()
            .subject_name(name).issuer_name(name).public_key(key.public_key())
            .serial_number(x509.random_serial_number())
            .not_valid_before(now - datetime.timedelta(minutes=5))
            .not_valid_after(now + datetime.timedelta(days=2))
            .add_extension(x509.SubjectAlternativeName([
                x509.DNSName("localhost"),
                x509.IPAddress(ipaddress.ip_address("127.0.0.1")),
                x509.IPAddress(ipaddress.ip_address("::1"))]), critical=False)
            .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
            .sign(key, hashes.SHA256()))
    cert_pem = cert.public_bytes(serialization.Encoding.PEM)
    key_pem = key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                serialization.NoEncryption())
    with open(pem_for_server, "wb") as f:
        os.fchmod(f.fileno(), 0o600)
        f.write(key_pem + cert_pem)
    tmp = cert_out + ".tmp"
    with open(tmp, "wb") as f:
        f.write(cert_pem)
    os.replace(tmp, cert_out)


def tls_handler(cert_out):
    from pyftpdlib.handlers import TLS_DTPHandler, TLS_FTPHandler

    class FaultyTlsDTPHandler(FaultyDTPMixin, TLS_DTPHandler):
        def readable(self):
            # A client may do the data connection's TLS handshake before it sends RETR; the plain
            # handler would close a channel that is readable before its transfer starts.
            if self._ssl_requested and not self._initialized and not self.receive:
                return self._ssl_want_read or self._ssl_accepting
            return super().readable()

    class FaultyTlsHandler(FaultyMixin, TLS_FTPHandler):
        dtp_handler = FaultyTlsDTPHandler
        tls_control_required = True
        tls_data_required = True

    pem = cert_out + ".server.pem"
    write_self_signed(pem, cert_out)
    FaultyTlsHandler.certfile = pem
    return FaultyTlsHandler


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
    parser.add_argument("--refuse-active", action="store_true")
    parser.add_argument("--endless", action="store_true")
    parser.add_argument("--announce-size", type=int, default=None)
    parser.add_argument("--drip", type=int, default=0, help="bytes a second of every RETR")
    parser.add_argument("--max-connections", type=int, default=0, help="0: no limit")
    parser.add_argument("--tls", metavar="CERT_OUT", default=None)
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
    FaultState.refuse_active = args.refuse_active
    FaultState.endless = args.endless
    FaultState.announce_size = args.announce_size
    FaultState.drip = max(0, args.drip)
    DroppingDTPHandler.write_limit = FaultState.drip

    logging.basicConfig(stream=sys.stderr,
                        level=logging.INFO if args.verbose else logging.WARNING)

    authorizer = RefusingAuthorizer()
    authorizer.add_user(args.user, password, os.path.abspath(args.root), perm="elr")
    handler = tls_handler(args.tls) if args.tls else FaultyHandler
    handler.authorizer = authorizer
    handler.banner = "xpl test FTP server ready."

    server = FTPServer((args.host, args.port), handler)
    # The listening socket counts too: a limit of 1 answers every client 421.
    server.max_cons = max(0, args.max_connections)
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
