#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class UploadRow;

// Draws one row of the upload list and forwards its two buttons to the row; decides nothing.
class UploadWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int rowHeight = 60;

    // `row` must outlive the widget.
    explicit UploadWidget(UploadRow *row, QWidget *parent = nullptr);

    QPushButton *suspendButton() const { return suspendBtn; }
    QPushButton *deleteButton() const { return deleteBtn; }

private:
    void refresh();
    QLabel *valueLabel(int width);
    void setElided(QLabel *label, const QString &text);

    UploadRow *row;
    QLabel *fileNameLbl;
    QLabel *statusLbl;
    QPushButton *deleteBtn;
    QPushButton *suspendBtn;
    QLabel *sizeLbl;
    QLabel *timeLbl;
    QLabel *cataLbl;
    QLabel *speedLbl;
};
