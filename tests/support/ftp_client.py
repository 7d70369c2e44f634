"""An FTP client for the tests, on Python's ftplib.

    ftp_client.py HOST PORT STEP...

Each step prints one line: the reply code of what it did (an error reply's code
too), or "ERR <text>" when the connection failed. Steps:
  login:USER:PASSWORD      USER and PASS
  raw:COMMAND              any command line
  stor:NAME:TEXT           STOR of TEXT through a passive data connection
  retr:NAME                RETR; prints "<code> <data>"
  nlst:PATH                NLST; prints "<code> <name>,<name>..."
  quit                     QUIT
  drop                     closes the connection without QUIT
"""
import ftplib
import io
import sys


def reply_code(text):
    return str(text)[:3]


def main():
    host, port, steps = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
    ftp = ftplib.FTP()
    try:
        ftp.connect(host, port, timeout=30)
    except OSError as error:
        print("ERR", error)
        return 1
    for step in steps:
        kind, _, rest = step.partition(":")
        try:
            if kind == "login":
                user, _, password = rest.partition(":")
                print(reply_code(ftp.login(user, password)))
            elif kind == "raw":
                print(reply_code(ftp.sendcmd(rest)))
            elif kind == "stor":
                name, _, text = rest.partition(":")
                print(reply_code(ftp.storbinary("STOR " + name, io.BytesIO(text.encode()))))
            elif kind == "retr":
                chunks = []
                code = reply_code(ftp.retrbinary("RETR " + rest, chunks.append))
                print(code, b"".join(chunks).decode())
            elif kind == "nlst":
                names = []
                code = reply_code(ftp.retrlines("NLST " + rest if rest else "NLST", names.append))
                print(code, ",".join(names))
            elif kind == "quit":
                print(reply_code(ftp.quit()))
                return 0
            elif kind == "drop":
                ftp.sock.close()
                print("dropped")
                return 0
        except ftplib.all_errors as error:
            text = str(error)
            print(reply_code(text) if text[:3].isdigit() else "ERR " + text.replace("\n", " "))
            sys.stdout.flush()
    sys.stdout.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main())
