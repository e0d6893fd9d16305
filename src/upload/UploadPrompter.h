#pragma once

#include <QString>

// The modal boxes the upload list needs, behind an interface so its decisions run without a screen.
class UploadPrompter {
public:
    virtual ~UploadPrompter() = default;
    // A two-button question ("确定"/"取消"); true only when "确定" was pressed. Other events, including
    // the removal of the row asked about, are handled while it is open.
    virtual bool ask(const QString &text) = 0;
    // A box with the single button "确定".
    virtual void inform(const QString &text) = 0;
    // Closes an open question as if it had been cancelled.
    virtual void closeQuestion() = 0;
};
