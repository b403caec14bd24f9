#pragma once

#include <QDialog>

class QLineEdit;
class QRadioButton;

namespace muhe {

class AppContext;
class ConnectionRegistry;

// 网关配置: the gateway account, password, access code and signature. Saving writes them to the
// first row of DBConfig (appending one to an empty table) and into the context; the gateway type
// is only shown and written back as it was. Esc and 取消 close without writing.
class GatewayDialog : public QDialog {
    Q_OBJECT

public:
    GatewayDialog(AppContext& context, ConnectionRegistry& registry, QWidget* mainWindow);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildFields();
    void save();

    AppContext& m_context;
    ConnectionRegistry& m_registry;
    int m_shownType = 0;

    QLineEdit* m_account = nullptr;
    QLineEdit* m_password = nullptr;
    QLineEdit* m_accessCode = nullptr;
    QLineEdit* m_signature = nullptr;
    QRadioButton* m_types[2] = {nullptr, nullptr};
};

} // namespace muhe
