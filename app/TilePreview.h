#pragma once

#include <QImage>
#include <QWidget>

class QLabel;

// The tile file at path decoded and drawn into a side x side square (in device-independent pixels, at
// the screen's devicePixelRatio) over a light checker, so that transparent and blank tiles show as
// such; a null image when the file cannot be decoded.
QImage tilePreviewImage(const QString& path, int side, qreal devicePixelRatio = 1);

// A small picture of the tile stored last. Storing a tile only notes its path; refresh() decodes the
// newest one, so a fast list decodes a few files per second at most.
class TilePreview final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TilePreview)

public:
    explicit TilePreview(QWidget* parent = nullptr);

    void noteTile(const QString& path)
    {
        m_path = path;
        m_pending = true;
    }
    void refresh();
    QString shownFile() const { return m_shown; }
    QImage shownImage() const { return m_image; }

    static constexpr int tileSide = 64;

private:
    QLabel* m_picture;
    QString m_path;
    QString m_shown;
    QImage m_image;
    bool m_pending = false;
};
