#pragma once

#include "core/text/TextTools.h"
#include "core/tiles/AreaChoice.h"

#include <QDateTime>
#include <QMainWindow>
#include <QMap>
#include <QTimer>
#include <memory>
#include <optional>
#include <tuple>

class MapCanvas;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableWidget;
class AreaRequest;
class PackageSource;
class TileImageCache;
class TileIndex;

struct MapWindowSettings {
    QString folder; // Orvanto's program folder, ending in "/"
    QString root;   // the tile root, ending in "/"
    qint64 cacheBytes = 0;
    bool package = false; // a package is opened right after: no tree, no folder
};

// The map window: the map, the area with its counts, and the requests for it.
class MapWindow final : public QMainWindow {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MapWindow)

public:
    explicit MapWindow(const MapWindowSettings& settings, QWidget* parent = nullptr);
    ~MapWindow() override;

    MapCanvas* canvas() const { return m_canvas; }
    TileIndex* index() const { return m_index.get(); }
    TileImageCache* cache() const { return m_cache.get(); }
    // Reads the folders of the tree again that changed, and shows what changed.
    void refreshTree();
    // Shows an MBTiles package instead of the tree, read-only: nothing is requested. False and a
    // German reason in *error when file is no package; the window then shows what it showed.
    bool openPackage(const QString& file, QString* error);

private:
    // How often the tree's folders are looked at again: often while a request runs, seldom otherwise.
    static constexpr int refreshIntervalMs = 5000;
    static constexpr int runningRefreshIntervalMs = 1000;
    static constexpr int requestIntervalMs = 200;

    void buildPanel(QWidget* panel);
    void setMapType(const QString& mapType);
    void showPointer(double longitude, double latitude, int zoom, quint32 x, quint32 y, bool stored);
    void takeBox(const GeoBox& box);
    void fieldsEdited();
    // Moves the view to show the area once its typed fields are done.
    void showTypedArea();
    bool fieldsEmpty() const;
    std::optional<AreaChoice> currentArea(QString* error) const;
    void recount();
    void showNotice(const QString& text);
    void showTreeState();
    void choosePackage();
    void showAttribution();
    // In MapWindowRequests.cpp:
    void requestArea();
    void advanceRequest();
    void ensureOrvantoRuns();
    void showProgress();
    // In MapWindowFailures.cpp: the failed tiles of the window's requests, read from gettiles.failed.
    void watchFailures(const QString& mapType, const AreaChoice& area);
    void readFailures();
    void showFailures();
    void requestFailedAgain();

    MapWindowSettings m_settings;
    QString m_mapType;
    std::unique_ptr<TileImageCache> m_cache;
    std::unique_ptr<TileIndex> m_index;
    std::shared_ptr<PackageSource> m_package; // shown instead of the tree; the cache's readers share it
    MapCanvas* m_canvas = nullptr;
    QComboBox* m_mapTypeBox = nullptr;
    QCheckBox* m_gridBox = nullptr;
    QCheckBox* m_coverageBox = nullptr;
    QSpinBox* m_coverageZoomBox = nullptr;
    QLineEdit* m_fields[4] = {};
    QSpinBox* m_minZoomBox = nullptr;
    QSpinBox* m_maxZoomBox = nullptr;
    QTableWidget* m_countTable = nullptr;
    QCheckBox* m_renewBox = nullptr;
    QPushButton* m_requestButton = nullptr;
    QLabel* m_noticeLabel = nullptr; // why the area or the button's press cannot be used
    QLabel* m_runLabel = nullptr;    // how the request goes
    QProgressBar* m_progressBar = nullptr;
    QLabel* m_failedLabel = nullptr; // how many tiles failed and why
    QPushButton* m_retryButton = nullptr;
    QLabel* m_pointerLabel = nullptr;
    QLabel* m_treeLabel = nullptr; // names a folder of the tree that cannot be read
    bool m_fieldsTyped = false;    // the fields were typed into since the view last moved to the area
    QTimer m_refreshTimer;
    std::unique_ptr<AreaRequest> m_request;
    QTimer m_requestTimer;
    struct FailureWatch {
        QString mapType;
        std::optional<AreaChoice> area; // the tiles of a request: failures of others are not counted
        QDateTime fileTime;             // of the gettiles.failed read last, or there at the start
        qint64 fileSize = -1;
        QMap<std::tuple<int, quint32, quint32>, QString> tiles; // zoom, x, y: reason
    } m_failures;
    qint64 m_startedPid = 0;
    qint64 m_startedAtMs = 0;
};
