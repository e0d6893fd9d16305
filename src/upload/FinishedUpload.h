#pragma once

#include <QDateTime>
#include <QString>

// What the upload list tells the rest of the program about an upload that left it finished; the
// history turns it into one of its rows.
struct FinishedUpload {
    QString path;        // local file
    QString cataName;    // category text of the task
    QString cataId;
    QString sizeText;    // as the upload list showed it
    QString vid;
    bool instant = false;    // the service already had the file
    QDateTime finishedAt;
};
