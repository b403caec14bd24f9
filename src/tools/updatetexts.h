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
// A plain-http site whose version file names no SHA-256: nothing vouches for the file.
inline constexpr QStringView kUnverifiableUpgraderText =
    u"更新站点未使用https，版本文件也没有给出SHA-256校验值，无法确认更新文件未被篡改，已拒绝下载！";
// The body ended before its announced length, or had none and nothing to check it by.
inline constexpr QStringView kIncompleteUpgraderText = u"更新文件不完整或无法确认完整，未保存！";
// Local troubles with the file, each followed by the folder (and a reason after "："), not by
// kDownloadFailedText: the network did its part.
inline constexpr QStringView kDiskFullText = u"磁盘空间已满，更新文件无法保存到";
inline constexpr QStringView kUpgraderNotWrittenText = u"更新文件无法写入";

// The error-log tag of a failed version-file request.
inline constexpr QStringView kUpdateCheckLogTag = u"geturlinfo_10002";

} // namespace muhe
