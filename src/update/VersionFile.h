#pragma once

#include <QString>

// version.ini beside the program: the installed version under the key VERSION, outside any section,
// as the Base64 text of its UTF-8 bytes.
class VersionFile {
public:
    explicit VersionFile(QString path);

    bool exists() const;
    // The installed version; empty when the key is missing or its value is not valid Base64.
    QString version() const;

private:
    const QString path;
};
