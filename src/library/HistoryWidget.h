#pragma once

#include "library/HistoryEntry.h"

#include <QWidget>

class QLabel;
class QPushButton;

// One row of the history page: category button, path, size, vid, finish time and status.
class HistoryWidget : public QWidget {
    Q_OBJECT
public:
    HistoryWidget(const HistoryEntry &entry, QWidget *parent);

    const HistoryEntry &entry() const { return held; }

signals:
    // The user wants to see the row's category on the manage page.
    void openCata();

private slots:
    void cataBtnClickedSlot();

private:
    QLabel *centredLabel(const char *objectName, const QString &text, int width = 0);

    const HistoryEntry held;
};
