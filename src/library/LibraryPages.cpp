/*
 * Two VideoListPage subclasses that differ in how they ask for a list and which row they build.
 * The manage page lists a tree category, the chosen one or else the first top item, with a flag
 * for subcategories. The search page lists by keyword. Both send a URL through startRequest only
 * when no request is loading, and hand each video to makeRow.
 */
#include "library/LibraryPages.h"

#include "api/Clock.h"
#include "api/ServiceConfig.h"
#include "category/CategoryTree.h"
#include "library/VideoRows.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QStandardItemModel>

ManagePage::ManagePage(QWidget *window, const ListPageWidgets &widgets, const Buttons &buttons,
                       QStandardItemModel *tree, std::function<QString()> cataId, ListAccount account)
    : VideoListPage(window, widgets, CodePage::Manage,
                    {QStringLiteral("获取视频列表失败，请检查您的系统时间"),
                     QStringLiteral("获取视频列表失败\r\n请检查您的网络或该目录已被删除")},
                    std::move(account)),
      buttons(buttons), tree(tree), cataId(std::move(cataId))
{
    // The two buttons act as exclusive choices: each checks itself, unchecks the other and lists
    // again.
    connect(buttons.containSubCata, &QPushButton::clicked, this, [this] { chooseSubcategories(true); });
    connect(buttons.notContainSub, &QPushButton::clicked, this, [this] { chooseSubcategories(false); });
    connect(buttons.refresh, &QPushButton::clicked, this, &ManagePage::listOnButton);
}

void ManagePage::requestVideoList()
{
    if (isLoading())
        return;
    QString category = cataId();
    if (category.isEmpty() && tree->rowCount() > 0)
        category = tree->item(0)->data(CataIdRole).toString();
    startRequest(videoListUrl(ServiceConfig::apiUrl(), account, flag, category, Clock::currentPtime()));
}

void ManagePage::chooseSubcategories(bool included)
{
    buttons.containSubCata->setChecked(included);
    buttons.notContainSub->setChecked(!included);
    // "0" includes subcategories and "1" leaves them out; the flag starts at "0".
    flag = included ? QStringLiteral("0") : QStringLiteral("1");
    listOnButton();
}

void ManagePage::listOnButton()
{
    // With no category in the tree there is nothing to list, so the user is told instead of a
    // request being sent.
    if (tree->rowCount() == 0) {
        informUser(window, QStringLiteral("获取视频列表失败\r\n请检查网络或刷新目录"));
        return;
    }
    requestVideoList();
}

VideoRow *ManagePage::makeRow(QWidget *parent, const VideoInfo &video)
{
    return new ManagerWidget(parent, video);
}

SearchPage::SearchPage(QWidget *window, const ListPageWidgets &widgets, QLineEdit *searchEdit,
                       QPushButton *searchBtn, ListAccount account)
    : VideoListPage(window, widgets, CodePage::Search,
                    {QStringLiteral("搜索视频失败，请检查您的系统时间"), QStringLiteral("搜索视频失败，请检查您的网络")},
                    std::move(account)),
      searchEdit(searchEdit)
{
    connect(searchBtn, &QPushButton::clicked, this, &SearchPage::search);
    connect(searchEdit, &QLineEdit::returnPressed, this, &SearchPage::search);
}

void SearchPage::search()
{
    const QString keyword = searchEdit->text();
    // The empty-keyword check comes before the loading check, so the prompt appears even while a
    // search is out.
    if (keyword.isEmpty()) {
        informUser(window, QStringLiteral("请输入要查找的视频标题"));
        return;
    }
    if (isLoading())
        return;
    startRequest(videoSearchUrl(ServiceConfig::apiUrl(), account, keyword, Clock::currentPtime()));
}

VideoRow *SearchPage::makeRow(QWidget *parent, const VideoInfo &video)
{
    auto *row = new SearchWidget(parent, video);
    // Queued and guarded by QPointer, so a row destroyed before the call runs is skipped.
    connect(row, &SearchWidget::openCata, this, [this, sender = QPointer<SearchWidget>(row)] {
        if (sender)
            openCataSearchSlot(sender);
    }, Qt::QueuedConnection);
    return row;
}

void SearchPage::openCataSearchSlot(SearchWidget *row)
{
    // Selected first: the jump may show a message, and the rows can change while it is open.
    selectRowOf(widgets.list, row);
    emit openCata(row->video().cataid);
}
