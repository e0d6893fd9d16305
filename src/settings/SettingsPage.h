#pragma once

#include "settings/AppSettings.h"

#include <QObject>
#include <QString>

class QAbstractButton;
class QComboBox;
class QListWidget;
class QStackedWidget;

// The widgets the settings logic drives; they belong to the main window.
struct SettingsPageWidgets {
    QComboBox *parallelTask = nullptr;
    QAbstractButton *luping = nullptr;
    QAbstractButton *autoStart = nullptr;
    QAbstractButton *autoShutDown = nullptr;
    QAbstractButton *tipText = nullptr;    // the luping tip line of the upload page
    QAbstractButton *tipButton = nullptr;  // "前往设置" next to it
    QListWidget *navigation = nullptr;
    QStackedWidget *pages = nullptr;
};

// The settings page and settingsInfo.json of one account. A change takes effect at once through
// the signals; the file is written only by save().
class SettingsPage : public QObject {
    Q_OBJECT
public:
    SettingsPage(const SettingsPageWidgets &widgets, QString filePath, QObject *parent);

    // Reads the file, shows the values and announces each of them once.
    void load();
    void save() const;

    const AppSettings &settings() const { return values; }

signals:
    void maxLinksChanged(int maxLinks);
    void autoStartChanged(bool autoStart);
    void lupingChanged(bool luping);

private slots:
    void parallelTaskChosenSlot(int index);
    void lupingToggledSlot(bool checked);
    void autoStartToggledSlot(bool checked);
    void autoShutDownToggledSlot(bool checked);
    void settingTipClickedSlot();

private:
    void showValues();
    void showTip();

    SettingsPageWidgets widgets;
    const QString filePath;
    AppSettings values;
};
