#pragma once

#include <QString>
#include <QTextCharFormat>
#include <QTextEdit>

#include <string>

// Read-only output pane whose link pieces are clickable; a click is a press and a release on the same link.
class QtConsole : public QTextEdit {
    Q_OBJECT
public:
    explicit QtConsole(QWidget* parent);

    void appendPlainText(const std::string& text);
    void appendLink(const std::string& text, const std::string& href);

Q_SIGNALS:
    void linkActivated(const QString& href);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString mPressedAnchor;
    QTextCharFormat mPlainFormat;
    QTextCharFormat mLinkFormat;
};
