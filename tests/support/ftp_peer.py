"""A real FTP server for the tests, on pyftpdlib, listening on 127.0.0.1.

    ftp_peer.py --port-file FILE --root DIR --user U --password P [faults]

It writes its port into FILE once it listens. Faults: --fail-stor (550 to
STOR), --fail-rnto (550 to RNTO), --drop-on-stor (closes the connection at
STOR), --silent-on-stor (answers nothing to STOR), --silent-on-retr (answers
nothing to RETR), --fail-stor-at N (550 to the N-th STOR only), --log FILE (appends each command verb, one a line).
"""
import argparse
import os

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--fail-stor", action="store_true")
    parser.add_argument("--fail-rnto", action="store_true")
    parser.add_argument("--drop-on-stor", action="store_true")
    parser.add_argument("--silent-on-stor", action="store_true")
    parser.add_argument("--silent-on-retr", action="store_true")
    parser.add_argument("--fail-stor-at", type=int, default=0)
    parser.add_argument("--log")
    options = parser.parse_args()

    authorizer = DummyAuthorizer()
    authorizer.add_user(options.user, options.password, options.root, perm="elradfmwMT")

    stores = [0]

    class Handler(FTPHandler):
        def pre_process_command(self, line, cmd, arg):
            if options.log:
                with open(options.log, "a") as log:
                    log.write(cmd + "\n")
            if cmd == "STOR" and options.drop_on_stor:
                self.close()
                return
            if cmd == "STOR" and options.silent_on_stor:
                return
            if cmd == "RETR" and options.silent_on_retr:
                return
            if cmd == "STOR":
                stores[0] += 1
            if cmd == "STOR" and stores[0] == options.fail_stor_at:
                self.respond("550 Storing refused.")
                return
            if cmd == "STOR" and options.fail_stor:
                self.respond("550 Storing refused.")
                return
            if cmd == "RNTO" and options.fail_rnto:
                self.respond("550 Renaming refused.")
                return
            super().pre_process_command(line, cmd, arg)

    Handler.authorizer = authorizer
    Handler.auth_failed_timeout = 0
    server = FTPServer(("127.0.0.1", 0), Handler)
    port = server.socket.getsockname()[1]
    temporary = options.port_file + ".tmp"
    with open(temporary, "w") as out:
        out.write(str(port))
    os.rename(temporary, options.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
