#pragma once
#include <QByteArray>
#include <QString>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

// A socket file as a bus leaves it behind: nobody listening on it ("dead"), or a
// listener that never answers ("hung").
class TLeftSocket {
 public:
  TLeftSocket(const QString& path, bool listening) : Fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = path.toLocal8Bit();
    ::strncpy(address.sun_path, bytes.constData(), sizeof(address.sun_path) - 1);
    Ready = Fd >= 0 && ::bind(Fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
            (!listening || ::listen(Fd, 4) == 0);
  }
  ~TLeftSocket() {
    if (Fd >= 0) ::close(Fd);
  }
  bool Ready = false;

 private:
  int Fd;
};
