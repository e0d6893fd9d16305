/*
 * Builds a video's embed code for each code-type index. Each template holds the player host plus
 * the placeholders [vid], [width] and [height]. filled replaces every occurrence of them with the
 * video's fields. embedCode picks the template by index, in the same order as codeTypeItems lists
 * the box items.
 */
#include "library/EmbedCode.h"

#include "library/VideoList.h"

namespace {

QString flashTemplate(const QString &host)
{
    return QStringLiteral("http://") + host + QStringLiteral("/videos/player.swf?vid=[vid]");
}

QString objectTemplate(const QString &host)
{
    const QString player = QStringLiteral("http://") + host + QStringLiteral("/videos/player.swf");
    // The player URL appears twice, once in the OBJECT param and once in the EMBED fallback. [vid]
    // appears four times, [width] and [height] twice each, and filled replaces them all.
    return QStringLiteral("<OBJECT classid=\"clsid:D27CDB6E-AE6D-11cf-96B8-444553540000\" width=\"[width]\" "
                          "height=\"[height]\" id=\"tavixplayer[vid]\"><PARAM NAME=movie VALUE=\"") +
           player +
           QStringLiteral("\" /><param name=\"allowscriptaccess\" value=\"always\" /><param name=\"wmode\" "
                          "value=\"Transparent\" /><param name=\"flashvars\" value=\"vid=[vid]\" /><param "
                          "name=\"allowFullScreen\" value=\"true\" /><EMBED src=\"") +
           player +
           QStringLiteral("\" width=\"[width]\" height=\"[height]\"  TYPE=\"application/x-shockwave-flash\" "
                          "allowscriptaccess=\"always\" wmode=\"Transparent\" name=\"tavixplayer[vid]\" "
                          "allowFullScreen=\"true\" flashvars=\"vid=[vid]\"></EMBED></OBJECT>");
}

QString scriptTemplate(const QString &host)
{
    // The script source is protocol-relative ("//host/..."), and the lines of the snippet end in
    // CRLF.
    return QStringLiteral("<script src='//") + host +
           QStringLiteral("/script/tavixplayer.min.js'></script>\r\n"
                          "<div id='tvx_[vid]'></div>\r\n"
                          "<script>\r\n"
                          "var player = tavixObject('#tvx_[vid]').videoPlayer({\r\n"
                          "    'width':'[width]',\r\n"
                          "  'height':'[height]',\r\n"
                          "'vid' : '[vid]'\r\n"
                          "});\r\n"
                          "</script>");
}

QString filled(QString code, const VideoInfo &video)
{
    // QString::replace works in place and returns the string, so the three calls chain on the
    // by-value copy. The video's values are inserted without escaping.
    return code.replace(QLatin1String("[vid]"), video.vid)
        .replace(QLatin1String("[width]"), video.playerwidth)
        .replace(QLatin1String("[height]"), video.playerheight);
}

} // namespace

QStringList codeTypeItems()
{
    return {QStringLiteral("Vid"), QStringLiteral("Flash"), QStringLiteral("Html"), QStringLiteral("Js")};
}

std::optional<EmbedCode> embedCode(CodePage page, int index, const VideoInfo &video, const QString &playerHost)
{
    switch (index) {
    case 0:
        // Only this type's name depends on the page: "Vid" on the manage page, "VID" on the search
        // page. Its text is the bare vid.
        return EmbedCode{page == CodePage::Manage ? QStringLiteral("Vid") : QStringLiteral("VID"), video.vid};
    case 1:
        return EmbedCode{QStringLiteral("Flash"), filled(flashTemplate(playerHost), video)};
    case 2:
        return EmbedCode{QStringLiteral("Html"), filled(objectTemplate(playerHost), video)};
    case 3:
        return EmbedCode{QStringLiteral("Js"), filled(scriptTemplate(playerHost), video)};
    // An empty combo box (index -1) or an index of 4 or more gives nothing.
    default:
        return std::nullopt;
    }
}
