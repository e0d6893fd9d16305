#pragma once

#include <QString>
#include <QStringList>
#include <optional>

struct VideoInfo;

// The two pages name the first code type differently; everything else is shared.
enum class CodePage { Manage, Search };

struct EmbedCode {
    QString typeName;
    QString text;
};

// The items of a page's code-type box, by index.
QStringList codeTypeItems();

// The code of `video` for the code type at `index` (0 vid, 1 Flash URL, 2 object snippet, 3 script
// snippet); nothing for an index outside them.
std::optional<EmbedCode> embedCode(CodePage page, int index, const VideoInfo &video, const QString &playerHost);
