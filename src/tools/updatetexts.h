#pragma once

#include <QStringView>

namespace muhe {

// Texts of the update dialog that the logic decides, for the dialog to show as they are.

inline constexpr QStringView kCheckingText = u"正在检测新版本，请稍候......";

// The message label after a check.
inline constexpr QStringView kNewerReleaseMessage = u"    发现新版本，请您及时升级......";
inline constexpr QStringView kCurrentReleaseMessage = u"    当前已经是最新版本！";
inline constexpr QStringView kCheckFailedMessage = u"    网络错误或更新文件不存在！";

// The main button's captions.
inline constexpr QStringView kUpgradeCaption = u"立即升级(&U)";
inline constexpr QStringView kCheckAgainCaption = u"立即检测(&U)";
inline constexpr QStringView kDownloadingCaption = u"正在下载(&U)";
inline constexpr QStringView kDownloadedCaption = u"开始升级(&U)";

// Messages of a failed download; kDownloadFailedText is followed by the reason.
inline constexpr QStringView kNoUpdateFileText = u"暂无更新文件！";
inline constexpr QStringView kDownloadFailedText = u"网络错误或更新文件不存在！";
inline constexpr QStringView kChecksumMismatchText = u"更新文件校验失败（SHA-256不一致），未保存！";

// The error-log tag of a failed version-file request.
inline constexpr QStringView kUpdateCheckLogTag = u"geturlinfo_10002";

} // namespace muhe
