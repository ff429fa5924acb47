// Image conversion of arbitrary downloaded bytes: either a failure or a whole, readable PNG.
#include "core/storage/TileStore.h"
#include "image/PngConversion.h"

#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QTemporaryDir>
#include <cstdlib>

namespace {
struct Environment {
    Environment()
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "fuzz_png_conversion";
        static char* argv[] = {name, nullptr};
        app = new QGuiApplication(argc, argv);
        dir = new QTemporaryDir;
        if (!dir->isValid())
            abort();
    }
    QGuiApplication* app;
    QTemporaryDir* dir;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Environment env;
    const QString source = env.dir->filePath(QStringLiteral("0.1"));
    const QString target = env.dir->filePath(QStringLiteral("0.png"));
    QFile::remove(target);
    {
        QFile file(source);
        if (!file.open(QIODevice::WriteOnly))
            abort();
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    QImage picture;
    const bool failed = ConvertToPng(source, target, true, picture, [](const QString&) {});
    if (!failed) {
        QFile stored(target);
        if (!stored.open(QIODevice::ReadOnly) || !isPngData(stored.read(8)))
            abort(); // success reported without a PNG
        QImageReader reader(target, "png");
        if (reader.read().isNull())
            abort(); // a PNG that does not decode
    } else if (QFile::exists(target)) {
        abort(); // failure left a file behind
    }
    return 0;
}
