#pragma once

#include "data/connectdatabase.h"
#include "data/connectdatabaseui.h"

#include <QDialog>
#include <QPoint>

#include <atomic>
#include <memory>
#include <thread>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace muhe {

class AppContext;
class DataModule;
class MainThreadHandOver;

// 数据库配置: the SQL Server, the product, the ERP system database and the login. Borderless, moved
// by dragging its picture, background or captions. At start-up it tests the stored login by
// itself; later the user presses 连接数据库. Each attempt runs ConnectDatabase on a thread of its
// own under the wait overlay; success closes the dialog. The first dialog of the process is
// centred on the screen without owner, every later one on the main window and owned by it.
class DatabaseDialog : public QDialog, private ConnectDatabaseUi {
    Q_OBJECT

public:
    // Product numbers of the product list, in list order.
    static const QList<int>& productIds();

    DatabaseDialog(AppContext& context, DataModule& dataModule, LaunchMode launchMode, QWidget* mainWindow);
    ~DatabaseDialog() override;

    bool connectTried() const { return m_connectTried; }
    bool attemptRunning() const { return m_attemptRunning; }
    int storedSoftId() const { return m_storedSoftId; }

protected:
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

public Q_SLOTS:
    void done(int result) override;

private:
    void buildPicture();
    void buildFields();
    void placeOnScreen();
    void fillProducts();
    void productChosen();
    void connectClicked();
    void startAttempt();
    bool isDragSource(const QWidget* widget) const;

    // ConnectDatabaseUi, called from the attempt's thread.
    void showWaitLoading(bool show) override;
    QString createDataModule() override;
    void fillFields(const ErpLogin& login) override;
    DialogInputs inputs() override;
    void showMessage(const QString& text) override;
    void focusServer() override;
    void rebuildRegistry() override;
    void closeDialog() override;
    bool gone() const override;

    AppContext& m_context;
    DataModule& m_dataModule;
    const LaunchMode m_launchMode;
    int m_storedSoftId = -1;
    std::atomic<bool> m_connectTried{false};
    bool m_showDone = false;
    QString m_moduleError;

    std::unique_ptr<MainThreadHandOver> m_handOver;
    std::thread m_attempt;
    std::atomic<bool> m_attemptRunning{false};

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
