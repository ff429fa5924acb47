#include "support/FileContent.h"

#include "core/errors/RuntimeError.h"
#include "core/io/WholeFile.h"

QByteArray readFile(const QString& path)
{
    try {
        return readFileWhole(path);
    } catch (const RuntimeError&) {
        return {};
    }
}
