#include "support/FileContent.h"

#include "core/io/WholeFile.h"
#include "core/errors/RuntimeError.h"

QByteArray readFile(const QString& path)
{
    try {
        return readFileWhole(path);
    } catch (const RuntimeError&) {
        return {};
    }
}
