/*
 * Builds the About dialog's text, child widgets and background, and ends exec() with a different
 * result for each button. The choice of colour is split between two handlers: showEvent clears
 * colourDrawn_, and the first paintEvent after it asks randomColour_ for a colour, keeps it in
 * lastColour_ and hands it to AboutGradient. Later paints of that showing reuse lastColour_.
 * CentreOver lets the layout settle the size first, so it can be called before the box is shown.
 */
#include "AboutBox.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include <utility>

using namespace Qt::Literals::StringLiterals;

QString AboutText(const QString& title, const QString& version, const QString& executablePath)
{
    return title + u" "_s + version + u"\n"_s + executablePath + u"\n\n"_s + RightsNotice + u"\n"_s + ContactAddress +
           u"\n"_s + HomeSiteURL;
}

QLinearGradient AboutGradient(quint32 colour, const QRectF& rect)
{
    // The parity is that of the low (red) byte: 0x0000FF is 255, odd, so it runs left to right
    // from white to QColor(255, 0, 0).
    const bool vertical = colour % 2 == 0;
    QLinearGradient gradient(rect.topLeft(), vertical ? rect.bottomLeft() : rect.topRight());
    gradient.setColorAt(0, Qt::white);
    gradient.setColorAt(1, QColor(int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF)));
    return gradient;
}

AboutBox::AboutBox(const QString& text, const QIcon& icon, QWidget* parent, std::function<quint32()> randomColour)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      randomColour_(std::move(randomColour))
{
    // Calling an empty std::function throws, so the default is put in before any paint can need
    // it.
    if (!randomColour_)
        randomColour_ = [] { return quint32(QRandomGenerator::global()->bounded(0xFFFFFF)); };
    setObjectName(u"AboutBox"_s);
    setWindowTitle(u"バージョン情報"_s);

    auto* image = new QLabel(this);
    image->setObjectName(u"Image"_s);
    const int side = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    image->setPixmap(icon.pixmap(side, side));
    image->setAlignment(Qt::AlignTop);
    auto* message = new QLabel(text, this);
    message->setObjectName(u"Message"_s);
    message->setTextFormat(Qt::PlainText);
    message->setAutoFillBackground(false);
    message->setAttribute(Qt::WA_TranslucentBackground);
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* ok = new QPushButton(u"&OK"_s, this);
    ok->setObjectName(u"OK"_s);
    ok->setDefault(true);
    auto* homeSite = new QPushButton(u"&HomeSite"_s, this);
    homeSite->setObjectName(u"HomeSite"_s);
    for (QPushButton* button : {ok, homeSite})
        button->setCursor(Qt::PointingHandCursor);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(homeSite, &QPushButton::clicked, this, [this] { done(HomeSiteChosen); });

    auto* top = new QHBoxLayout;
    top->addWidget(image);
    top->addSpacing(12);
    top->addWidget(message, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(homeSite);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addSpacing(12);
    layout->addLayout(buttons);
    // Holds the box at the layout's size hint: the user cannot resize it, and its size follows the
    // length of the text.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    ok->setFocus();
}

void AboutBox::CentreOver(const QWidget& window)
{
    adjustSize();
    const QRect over = window.frameGeometry();
    QPoint corner = over.center() - QPoint(width() / 2, height() / 2);
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QRect desktop = screen->availableGeometry();
        // Only left and top are clamped: with a desktop starting at (0, 0), a corner of (-100, 40)
        // becomes (0, 40), while a box reaching past the right or bottom edge stays there.
        corner.setX(std::max(corner.x(), desktop.left()));
        corner.setY(std::max(corner.y(), desktop.top()));
    }
    move(corner);
}

void AboutBox::showEvent(QShowEvent* event)
{
    colourDrawn_ = false;
    QDialog::showEvent(event);
}

// What randomColour_ returns is taken modulo 0xFFFFFF, so 0x1000000 becomes 1, and once drawn
// lastColour_ is never its starting value 0xFFFFFF.
void AboutBox::paintEvent(QPaintEvent* event)
{
    // One colour and direction per showing: a repaint of a part (a tooltip, a window moved across
    // the box) would otherwise leave a patch of another colour.
    if (!std::exchange(colourDrawn_, true))
        lastColour_ = randomColour_() % 0xFFFFFF;
    QPainter painter(this);
    painter.setClipRegion(event->region());
    painter.fillRect(rect(), AboutGradient(lastColour_, QRectF(rect())));
}
