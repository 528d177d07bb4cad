#pragma once

#include <QDialog>
#include <QIcon>
#include <QLinearGradient>
#include <QString>

#include <functional>

class QLabel;
class QPushButton;

// Who makes the program and where to find them, shown in the About box.
inline const QString RightsNotice = QStringLiteral("Copyright (C) 2026 ペルノア工房");
inline const QString ContactAddress = QStringLiteral("perunoa@example.jp");
inline const QString HomeSiteURL = QStringLiteral("https://perunoa.example.jp/");

// The About box's text: title and version, the executable's path, then the rights notice, the
// contact address and the home site, one to a line.
QString AboutText(const QString& title, const QString& version, const QString& executablePath);

// The gradient that fills rect from white to colour (0xBBGGRR: red in the low byte): top to bottom
// for an even colour, left to right for an odd one.
QLinearGradient AboutGradient(quint32 colour, const QRectF& rect);

// Shows the About box as an installed copy does and saves a picture of it to out (PNG), for the
// help page. Needs a QApplication; returns the process exit code.
int SaveAboutScreenshot(const QString& out);

// The About box: the program's icon, the text, and the buttons "&OK" (the default, also answering
// Escape) and "&HomeSite". It has no close box. Each showing draws a new gradient, and every paint
// until the box is shown again fills with that same one, so a partial repaint matches the rest.
class AboutBox : public QDialog
{
    Q_OBJECT

public:
    // The result exec() gives when "&HomeSite" closed the box.
    static constexpr int HomeSiteChosen = 2;

    // randomColour draws a colour below 0xFFFFFF for each showing; by default the program-wide
    // generator.
    AboutBox(const QString& text, const QIcon& icon, QWidget* parent = nullptr,
             std::function<quint32()> randomColour = {});

    // Puts the box over the middle of window, its left and top edges kept on the screen.
    void CentreOver(const QWidget& window);
    // The colour the last paint drew with.
    quint32 LastColour() const { return lastColour_; }

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<quint32()> randomColour_;
    quint32 lastColour_ = 0xFFFFFF;
    bool colourDrawn_ = false; // lastColour_ belongs to this showing
};
