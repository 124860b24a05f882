#include "app/Resources.h"

#include <QFontDatabase>
#include <QHash>
#include <QImageReader>
#include <QResource>
#include <QStringList>
#include <QtGlobal>

void initFrameworkResources()
{
    Q_INIT_RESOURCE(Framework);
}

QImage bundledPng(const QString& path)
{
    // The format is named and never guessed: guessing loads and asks every image plug-in on the system, which
    // costs the start-up more than decoding our few small pictures.
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

QString bundledFontFamily(const QString& path)
{
    // Once per process: each registration is another font for fontconfig to scan and match against.
    static QHash<QString, QString> sFamilies;
    const auto known = sFamilies.constFind(path);
    if (known != sFamilies.constEnd())
        return *known;

    QString family;
    const QResource resource(path);
    if (resource.isValid()) {
        // Stored uncompressed, the face is handed over where it lies in the program's read-only data: nothing
        // is copied to the heap, and FreeType pages in only the tables it reads. A compressed one is inflated
        // into a heap copy. (Registered by file name, Qt would read the whole resource again for every face.)
        const QByteArray data = resource.compressionAlgorithm() == QResource::NoCompression
                                    ? QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()),
                                                              resource.size())
                                    : resource.uncompressedData();
        const int id = QFontDatabase::addApplicationFontFromData(data);
        const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
        if (!families.isEmpty())
            family = families.first();
    }
    sFamilies.insert(path, family);
    return family;
}
