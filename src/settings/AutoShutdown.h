#pragma once

#include <QObject>
#include <functional>

class SettingsPage;
class QWidget;

// Powers the computer off, after a cancellable countdown, when the upload list has run empty and
// the account asked for it.
class AutoShutdown : public QObject {
    Q_OBJECT
public:
    // `saveAll` writes the upload list, the history and the settings; it runs before the power-off.
    AutoShutdown(const SettingsPage &settings, QWidget *dialogParent, std::function<void()> saveAll);

public slots:
    void offerShutdown();

private:
    const SettingsPage &settings;
    QWidget *dialogParent;
    std::function<void()> saveAll;
};
