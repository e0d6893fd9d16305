/*
 * Drives the history page. `held` keeps every entry, and the list widget shows rows for a prefix
 * of it. load fills `held` and starts a timer that appends one row per tick until the list catches
 * up. addFinishedUpload puts an entry and a row on top and trims to historyLimit. Clearing empties
 * both. Rows report category clicks through queued connections, and the page re-emits the category
 * id.
 */
#include "library/HistoryPage.h"

#include "library/HistoryWidget.h"
#include "ui/MessageInfo.h"
#include "upload/FinishedUpload.h"

#include <QAbstractButton>
#include <QLabel>
#include <QListWidget>

QString fileCountText(int count, int limit)
{
    // Example: 3 and 500 give "(文件数量:<font color = #26a0f5>3</font>/500个)".
    return QStringLiteral("(文件数量:%1/%2个)")
        .arg(QStringLiteral("<font color = #26a0f5>%1</font>").arg(count), QString::number(limit));
}

HistoryPage::HistoryPage(const HistoryPageWidgets &widgets, QString filePath, QObject *parent)
    : QObject(parent), widgets(widgets), filePath(std::move(filePath))
{
    // A short pause between rows keeps the window answering while hundreds of rows are built.
    rowTimer.setInterval(1);
    connect(&rowTimer, &QTimer::timeout, this, &HistoryPage::showNextRow);
    connect(widgets.clearButton, &QAbstractButton::clicked, this, &HistoryPage::clearWithQuestion);
}

void HistoryPage::load()
{
    held = HistoryStore::load(filePath);
    widgets.frame->setVisible(!held.isEmpty());
    showCount();
    rowTimer.start();
}

void HistoryPage::save() const
{
    HistoryStore::save(filePath, held);
}

void HistoryPage::showNextRow()
{
    // The row count doubles as the index of the next entry to show, because rows always mirror a
    // prefix of `held` in the same order.
    const int shown = widgets.list->count();
    if (shown >= held.size()) {
        rowTimer.stop();
        return;
    }
    insertRow(shown);
}

void HistoryPage::insertRow(int position)
{
    auto *row = new HistoryWidget(held.at(position), widgets.list);
    connect(row, &HistoryWidget::openCata, this, [this, row = QPointer<HistoryWidget>(row)] { openCataOf(row); },
            Qt::QueuedConnection);
    auto *item = new QListWidgetItem;
    item->setSizeHint(QSize(row->sizeHint().width(), 60));
    widgets.list->insertItem(position, item);
    widgets.list->setItemWidget(item, row);
}

void HistoryPage::addFinishedUpload(const FinishedUpload &upload)
{
    held.prepend(historyEntryFor(upload));
    insertRow(0);
    // A file of an older version may hold more than the limit: it is cut back here, not at load.
    while (held.size() > historyLimit) {
        held.removeLast();
        // While the load timer still runs there may be fewer rows than entries, so a row is
        // deleted only when the list is longer than `held`. Example: a 600-entry file with 10 rows
        // shown becomes 601 entries and 11 rows; the loop drops 101 entries and no rows.
        if (widgets.list->count() > held.size())
            delete widgets.list->takeItem(widgets.list->count() - 1);
    }
    widgets.frame->show();
    showCount();
}

void HistoryPage::clearWithQuestion()
{
    if (!held.isEmpty()) {
        MessageInfo question(widgets.list->window(), QStringLiteral("提示"), QStringLiteral("确定要清空历史记录吗？"),
                             QStringLiteral("确定"), QStringLiteral("取消"));
        // A result other than 1 keeps the history. An empty history is cleared without asking.
        if (question.exec() != 1)
            return;
    }
    clear();
}

void HistoryPage::clear()
{
    held.clear();
    // The row timer is left running. On its next tick the row count already equals the size of
    // `held`, so the timer stops itself.
    widgets.list->clear();
    widgets.frame->hide();
    showCount();
}

void HistoryPage::showCount()
{
    widgets.counter->setText(fileCountText(held.size(), historyLimit));
}

void HistoryPage::openCataOf(const QPointer<HistoryWidget> &row)
{
    if (!row)
        return;
    // The row may have been deleted before this queued call ran; an empty pointer means there is
    // nothing to report.
    emit openCataRequested(row->entry().cataid);
    // The jump may have shown a message box; the row can be gone when it returns.
    if (row)
        widgets.list->setCurrentItem(itemOf(row));
}

QListWidgetItem *HistoryPage::itemOf(const HistoryWidget *row) const
{
    for (int index = 0; index < widgets.list->count(); ++index) {
        QListWidgetItem *item = widgets.list->item(index);
        if (widgets.list->itemWidget(item) == row)
            return item;
    }
    return nullptr;
}
