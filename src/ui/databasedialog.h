#pragma once

#include "data/erp/connectdatabase.h"
#include "data/erp/connectdatabaseui.h"
#include "ui/widgetjob.h"

#include <QDialog>
#include <QPoint>

#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace muhe {

class AppContext;
class ConnectionRegistry;
class DataModule;

// 数据库配置: the SQL Server, the product, the ERP system database and the login. Borderless, moved
// by dragging its picture, background or captions. At start-up it tests the stored login by
// itself (a first start with nothing stored only puts the focus into the server box); later the
// user presses 连接数据库. Each attempt runs ConnectDatabase on a thread of its own under the wait
// overlay; success closes the dialog. Closed during an attempt, the dialog goes at once: the
// attempt ends in the background (within its login and query time-outs) and publishes nothing. The first
// dialog of the process is centred on the screen without owner, every later one on the main
// window and owned by it; either way it is placed before it is shown.
class DatabaseDialog : public QDialog {
    Q_OBJECT

public:
    // Product numbers of the product list, in list order.
    static const QList<int>& productIds();

    DatabaseDialog(AppContext& context, DataModule& dataModule, LaunchMode launchMode, QWidget* mainWindow);
    ~DatabaseDialog() override;

    bool connectTried() const;
    bool attemptRunning() const;
    int storedSoftId() const { return m_storedSoftId; }

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

public Q_SLOTS:
    void done(int result) override;

private:
    // The dialog as an attempt's thread sees it.
    class AttemptLink;

    void buildPicture();
    void buildFields();
    void placeOnScreen();
    void fillProducts();
    void productChosen();
    void connectClicked();
    void startAttempt();
    bool isDragSource(const QWidget* widget) const;

    // What an attempt asks of the dialog, on the main thread.
    ConnectionRegistry* createDataModule(QString* error);
    void fillFields(const ErpLogin& login);
    DialogInputs inputs() const;
    void focusServer();

    AppContext& m_context;
    DataModule& m_dataModule;
    const LaunchMode m_launchMode;
    int m_storedSoftId = -1;
    bool m_showDone = false;
    bool m_closed = false; // done() has run: an attempt publishes nothing any more

    // Shared with the attempts, which may outlive the dialog.
    std::shared_ptr<std::atomic<bool>> m_connectTried = std::make_shared<std::atomic<bool>>(false);
    WidgetJob m_attempt;

    bool m_dragging = false;
    QPoint m_dragOffset;

    QLabel* m_picture = nullptr;
    QLabel* m_version = nullptr;
    QWidget* m_panel = nullptr;
    QLabel* m_smallPicture = nullptr;
    QList<QLabel*> m_captions;
    QComboBox* m_server = nullptr;
    QComboBox* m_product = nullptr;
    QLineEdit* m_database = nullptr;
    QLineEdit* m_user = nullptr;
    QLineEdit* m_password = nullptr;
    QPushButton* m_connectButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
};

} // namespace muhe
