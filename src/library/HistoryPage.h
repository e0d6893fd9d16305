#pragma once

#include "library/HistoryEntry.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

struct FinishedUpload;
class HistoryWidget;
class QAbstractButton;
class QLabel;
class QListWidget;
class QListWidgetItem;

// "(文件数量:n/limit个)" with the number coloured, as the list pages show their counters.
QString fileCountText(int count, int limit);

// The widgets of the history page that its logic drives; they belong to the main window.
struct HistoryPageWidgets {
    QListWidget *list = nullptr;
    QWidget *frame = nullptr;        // captions and list; hidden while empty, so the empty picture shows
    QLabel *counter = nullptr;
    QAbstractButton *clearButton = nullptr;
};

// The history page: finished uploads, newest first, kept in historyInfo.json.
// The entries are the truth; rows show a prefix of them and catch up while a long file loads, so
// a save in the middle of the load still writes every entry.
class HistoryPage : public QObject {
    Q_OBJECT
public:
    HistoryPage(const HistoryPageWidgets &widgets, QString filePath, QObject *parent);

    // Reads the file and returns at once; the rows are built one by one from the event loop.
    void load();
    void save() const;

    const QList<HistoryEntry> &entries() const { return held; }

public slots:
    // A finished upload goes on top; beyond the limit the oldest entries fall off. Written by the
    // next save.
    void addFinishedUpload(const FinishedUpload &upload);

signals:
    // A row's category button was pressed.
    void openCataRequested(const QString &cataId);

private:
    void showNextRow();
    void insertRow(int position);
    void clearWithQuestion();
    void clear();
    void showCount();
    void openCataOf(const QPointer<HistoryWidget> &row);
    QListWidgetItem *itemOf(const HistoryWidget *row) const;

    HistoryPageWidgets widgets;
    const QString filePath;
    QList<HistoryEntry> held;
    QTimer rowTimer;
};
