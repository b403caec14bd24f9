#pragma once

#include <QDialog>
#include <QUrl>

class QLabel;

namespace muhe {

class AppContext;
class ClickableLabel;

// 关于我们: the version text and the maker's contact rows. The telephone numbers, the QQ support
// account and the host of the QQ chat link are build settings.
class AboutDialog : public QDialog {
    Q_OBJECT

public:
    AboutDialog(const AppContext& context, QWidget* parent);

    static QString contactPhone();
    static QString contactQq();
    // The QQ web chat with the support account.
    static QUrl chatUrl();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void openQqChat();
    void openWebSite();

    const AppContext& m_context;
    QLabel* m_notice;
    QLabel* m_version;
    ClickableLabel* m_qq;
    ClickableLabel* m_webSite;
};

} // namespace muhe
