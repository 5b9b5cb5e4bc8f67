#pragma once
// A zip archive read within bounds: how many members, how much they unpack
// to, each and together, and how far one may expand against its packed
// size; and no member whose name climbs out of the archive's folder
// ("../x", "/etc/x", "C:\x"). A zip from elsewhere is checked before any of
// it is used, and every member is counted again while it is unpacked,
// whatever its header claims.
#include <QByteArray>
#include <QHash>
#include <QString>

struct zip;

namespace tv::exchange {

class BoundedZip {
  public:
    struct Limits {
        qint64 memberSize = 64ll << 20;  // bytes one member may unpack to
        qint64 totalSize = 1ll << 30;    // bytes all members together
        int members = 20000;
        int ratio = 200;  // unpacked : packed, for members over 1 MB
    };

    explicit BoundedZip(const QString& path);
    BoundedZip(const QString& path, const Limits& limits);
    ~BoundedZip();
    BoundedZip(const BoundedZip&) = delete;
    BoundedZip& operator=(const BoundedZip&) = delete;

    // Opens the archive and checks its members' names and sizes. False with
    // the pending error (47 with a text naming what is wrong).
    bool open();
    bool contains(const QString& name) const { return index_.contains(name); }
    // Unpacks one member whole. False with the pending error.
    bool read(const QString& name, QByteArray* bytes);

  private:
    bool refuse(const QString& why);

    QString path_;
    Limits limits_;
    struct zip* zip_ = nullptr;
    QHash<QString, qint64> index_;
    qint64 unpacked_ = 0;
};

}  // namespace tv::exchange
