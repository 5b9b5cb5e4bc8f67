// The picture loader and the desktop's thumbnail cache: a thumbnail made
// once is written where the freedesktop layout says (with its URI and
// modification time), read back instead of decoding the file again, and
// ignored once the picture changes; a thumbnail written by another program
// serves us too; a refused file is remembered and not read again; a
// cancelled request never answers.
#include <QCryptographicHash>
#include <QImageReader>
#include <QSignalSpy>
#include <QtTest>

#include "runtime/ui/pictures/decoderprocess.h"
#include "runtime/ui/pictures/pictureloader.h"
#include "runtime/ui/pictures/thumbnailstore.h"
#include "tests/pictures/picturemaker.h"
#include "tests/testsupport.h"

using namespace tv;

namespace {

QString md5Name(const QString& path) {
    return QString::fromLatin1(
               QCryptographicHash::hash(thumbnails::uriOf(path).toUtf8(), QCryptographicHash::Md5)
                   .toHex()) +
           QStringLiteral(".png");
}

// The text of `key` in the PNG at `path`, read from its bytes: a tEXt
// chunk holds the key, a NUL and the text.
QByteArray pngText(const QString& path, const QByteArray& key) {
    const QByteArray bytes = test::readBytes(path);
    const qsizetype at = bytes.indexOf("tEXt" + key + '\0');
    if (at < 0) return {};
    const qsizetype length = (uchar(bytes[at - 4]) << 24) | (uchar(bytes[at - 3]) << 16) |
                             (uchar(bytes[at - 2]) << 8) | uchar(bytes[at - 1]);
    return bytes.mid(at + 4 + key.size() + 1, length - key.size() - 1);
}

}  // namespace

class TestPictureLoader : public QObject {
    Q_OBJECT
    std::unique_ptr<test::IsolatedHome> home_;

    // Asks for a thumbnail and waits for its answer.
    Picture thumbnail(const QString& path, const QSize& fit) {
        PictureLoader& loader = PictureLoader::instance();
        QSignalSpy ready(&loader, &PictureLoader::ready);
        const quint64 ticket = loader.thumbnail(path, fit);
        for (int i = 0; i < 400; ++i) {
            for (const QList<QVariant>& a : ready)
                if (a.at(0).toULongLong() == ticket) return a.at(1).value<Picture>();
            ready.wait(50);
        }
        return {};
    }

  private slots:
    void initTestCase() {
        home_ = std::make_unique<test::IsolatedHome>();
        qRegisterMetaType<tv::Picture>();
        QCOMPARE(thumbnails::root(), home_->file(QStringLiteral(".cache/thumbnails")));
    }
    void init() { PictureLoader::instance().forgetThumbnails(); }

    void cacheWrittenReusedAndIgnoredAfterAChange() {
        PictureLoader& loader = PictureLoader::instance();
        const QString p = home_->file(QStringLiteral("morgan dollar.jpg"));
        QVERIFY(test::writeFile(p, test::encoded(test::photograph(1200, 800), "jpeg", 90)));
        const QDateTime then = QDateTime::currentDateTime().addSecs(-100);
        {
            QFile f(p);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(then, QFileDevice::FileModificationTime));
        }

        // First: decoded, and kept in "large" (the shown 200 x 150 needs
        // more than normal's 128).
        PictureLoader::Counts c0 = loader.counts();
        Picture first = thumbnail(p, QSize(200, 150));
        QCOMPARE(first.result, PictureResult::Loaded);
        QCOMPARE(first.image.size(), QSize(200, 133));
        QCOMPARE(first.source, PictureSource::Decoded);
        QCOMPARE(loader.counts().decoded, c0.decoded + 1);
        const QString kept = home_->file(QStringLiteral(".cache/thumbnails/large/")) + md5Name(p);
        // Kept once it is shown.
        QTRY_VERIFY2(QFile::exists(kept), qPrintable(kept));
        QCOMPARE(pngText(kept, "Thumb::URI"), thumbnails::uriOf(p).toLatin1());
        QVERIFY(pngText(kept, "Thumb::URI").contains("%20"));
        QCOMPARE(pngText(kept, "Thumb::MTime"), QByteArray::number(then.toSecsSinceEpoch()));
        QCOMPARE(QImageReader(kept).size(), QSize(256, 170));
        QCOMPARE(QFileInfo(kept).permissions() & (QFile::ReadOther | QFile::ReadGroup),
                 QFileDevice::Permissions());

        // Again: from memory, then (memory cleared) from the cache, the file
        // not decoded.
        QCOMPARE(thumbnail(p, QSize(200, 150)).source, PictureSource::MemoryCache);
        loader.forgetThumbnails();
        c0 = loader.counts();
        const Picture second = thumbnail(p, QSize(200, 150));
        QCOMPARE(second.source, PictureSource::ThumbnailCache);
        QCOMPARE(second.image.size(), QSize(200, 133));
        QCOMPARE(second.naturalSize, QSize(1200, 800));
        QCOMPARE(loader.counts().decoded, c0.decoded);
        QCOMPARE(loader.counts().fromStore, c0.fromStore + 1);
        // A smaller size is served by the same thumbnail.
        QCOMPARE(thumbnail(p, QSize(100, 100)).source, PictureSource::ThumbnailCache);

        // The picture changes: its old thumbnail is ignored and replaced.
        QVERIFY(test::writeFile(p, test::encoded(test::photograph(900, 900), "jpeg", 90)));
        loader.forgetThumbnails();
        c0 = loader.counts();
        const Picture changed = thumbnail(p, QSize(200, 150));
        QCOMPARE(changed.source, PictureSource::Decoded);
        QCOMPARE(changed.image.size(), QSize(150, 150));
        QCOMPARE(loader.counts().decoded, c0.decoded + 1);
        QTRY_COMPARE(pngText(kept, "Thumb::MTime"),
                     QByteArray::number(QFileInfo(p).lastModified().toSecsSinceEpoch()));
    }

    // A file manager's thumbnail (normal, 128 pixels) serves a smaller
    // thumbnail of ours without a read of the picture.
    void anotherProgramsThumbnailServes() {
        const QString p = home_->file(QStringLiteral("theirs.png"));
        QVERIFY(test::writeFile(p, test::encoded(test::photograph(1000, 500), "png")));
        const qint64 mtime = QFileInfo(p).lastModified().toSecsSinceEpoch();
        QImage theirs(128, 64, QImage::Format_RGB32);
        theirs.fill(Qt::magenta);
        QVERIFY(thumbnails::save(p, mtime, QFileInfo(p).size(), QSize(1000, 500), theirs, 128));
        const Picture shown = thumbnail(p, QSize(100, 100));
        QCOMPARE(shown.source, PictureSource::ThumbnailCache);
        QCOMPARE(shown.image.size(), QSize(100, 50));
        QCOMPARE(shown.image.pixelColor(50, 25), QColor(Qt::magenta));
        // Too small for a larger size: decoded.
        QCOMPARE(thumbnail(p, QSize(200, 200)).source, PictureSource::Decoded);
    }

    void refusedFileIsNotReadAgain() {
        PictureLoader& loader = PictureLoader::instance();
        const QString p = home_->file(QStringLiteral("broken.jpg"));
        QVERIFY(test::writeFile(p, QByteArray("\xFF\xD8\xFF\xE0 not really", 15)));
        QVERIFY(!thumbnail(p, QSize(100, 100)).loaded());
        QTRY_VERIFY(QFile::exists(home_->file(QStringLiteral(".cache/thumbnails/fail/trovella-")) +
                                  QStringLiteral(TROVELLA_VERSION_TEXT) + QLatin1Char('/') +
                                  md5Name(p)));
        loader.forgetThumbnails();
        const PictureLoader::Counts c0 = loader.counts();
        QVERIFY(!thumbnail(p, QSize(100, 100)).loaded());
        QCOMPARE(loader.counts().decoded, c0.decoded);
        QCOMPARE(loader.counts().knownFailures, c0.knownFailures + 1);
    }

    void cancelledRequestNeverAnswers() {
        PictureLoader& loader = PictureLoader::instance();
        const QString p = home_->file(QStringLiteral("slow.wmf"));
        QVERIFY(test::writeFile(p, test::slowMetafile(200000)));
        QSignalSpy ready(&loader, &PictureLoader::ready);
        const quint64 ticket = loader.thumbnail(p, QSize(100, 100));
        QTest::qWait(200);
        QElapsedTimer t;
        t.start();
        loader.cancel(ticket);
        QTRY_VERIFY_WITH_TIMEOUT(!loader.busy(), 2000);
        QVERIFY2(t.elapsed() < 1000, qPrintable(QString::number(t.elapsed())));
        QTest::qWait(100);
        QCOMPARE(ready.count(), 0);
        // Not remembered as refused: it was never finished.
        QVERIFY(!thumbnails::knownFailure(p, QFileInfo(p).lastModified().toSecsSinceEpoch()));
    }
};

QTEST_MAIN(TestPictureLoader)
#include "tst_pictureloader.moc"
