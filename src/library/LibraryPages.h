#pragma once

#include "library/VideoListPage.h"

#include <functional>

class QLineEdit;
class SearchWidget;
class QStandardItemModel;

// The manage page: the videos of the category selected in the manage tree, with or without its
// subcategories.
class ManagePage : public VideoListPage {
    Q_OBJECT
public:
    struct Buttons {
        QPushButton *containSubCata;
        QPushButton *notContainSub;
        QPushButton *refresh;
    };

    // `cataId` gives the category chosen in `tree` (empty: none chosen yet).
    ManagePage(QWidget *window, const ListPageWidgets &widgets, const Buttons &buttons, QStandardItemModel *tree,
               std::function<QString()> cataId, ListAccount account);

    // Lists the chosen category unless a list request is already out.
    void requestVideoList();
    const QString &cataFlag() const { return flag; }

private:
    void chooseSubcategories(bool included);
    void listOnButton();
    VideoRow *makeRow(QWidget *parent, const VideoInfo &video) override;

    const Buttons buttons;
    QStandardItemModel *const tree;
    const std::function<QString()> cataId;
    QString flag = QStringLiteral("0");
};

// The search page: videos of the whole account whose title holds the typed keyword.
class SearchPage : public VideoListPage {
    Q_OBJECT
public:
    SearchPage(QWidget *window, const ListPageWidgets &widgets, QLineEdit *searchEdit, QPushButton *searchBtn,
               ListAccount account);

    void search();

signals:
    // A row's category button: open `cataId` on the manage page.
    void openCata(const QString &cataId);

private:
    void openCataSearchSlot(SearchWidget *row);
    VideoRow *makeRow(QWidget *parent, const VideoInfo &video) override;

    QLineEdit *const searchEdit;
};
