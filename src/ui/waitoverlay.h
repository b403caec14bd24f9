#pragma once

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

class QLabel;
class QToolButton;

namespace muhe {

class BusyIndicator;

// The wait overlay over a window while a background job runs: an almost invisible layer over
// the whole host that swallows mouse and keyboard input, and in its middle a rounded blue box
// with a turning indicator, the message with growing dots and an "X" that releases the host.
// One overlay is up at a time (ShowWaitLoading); while it shows, the main window's menus are
// disabled.
class WaitOverlay : public QWidget {
    Q_OBJECT

public:
    // The size the box is designed for; smaller hosts get a smaller box.
    static constexpr int kBoxWidth = 451;
    static constexpr int kBoxHeight = 182;

    // Shows the overlay over `host` with `text`, or (show false) removes the one shown. Both
    // set the first three menu levels of the main window to enabled = !show.
    static void showWaitLoading(QWidget* host, bool show, const QString& text = QString());
    // The overlay shown now (also when its "X" has hidden it), or null.
    static WaitOverlay* current();
    static void setMainMenusEnabled(bool enabled);

    explicit WaitOverlay(QWidget* host);
    ~WaitOverlay() override;

    QString text() const;
    void setText(const QString& text);
    // The blue box (its size follows the host's size at showing).
    QWidget* box() const { return m_box; }
    // Starts the indicator and the dots from nothing.
    void startAnimation();
    // One step of the dots (every 500 ms): one more, up to six, then one again.
    void advanceDots();
    // The "X": the menus usable and the host clickable again; the job goes on.
    void release();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void sizeBoxForHost();
    void centreBox();

    QWidget* m_host;
    QWidget* m_box;
    BusyIndicator* m_indicator;
    QLabel* m_label;
    QToolButton* m_closeButton;
    QTimer m_dotTimer;
    QString m_dots;
};

} // namespace muhe
