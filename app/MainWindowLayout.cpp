// The window's widgets, menus and tool bar, built from tables.
#include "Unit1.h"

#include "OutputView.h"
#include "PreviewPane.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

using namespace Qt::Literals::StringLiterals;

namespace {

enum class RowKind
{
    Menu,      // a menu of its own, in the menu bar or (with Parent) a submenu
    Item,      // a command
    Check,     // a check item that toggles itself
    Separator, // a line between items
};

// One menu entry as constant data. The pointers to members name fields of the form, so
// BuildCommands can read a parent menu from the form and store the new menu or action there. Kind
// decides which of the fields are read; those a row leaves out keep the defaults below.
struct MenuRow
{
    RowKind Kind;
    const char16_t* Name;
    // Null only suits a Menu row, which then goes into the menu bar; the other kinds use the
    // parent without a test.
    QMenu* TForm1::*Parent = nullptr;
    const char16_t* Caption = u"";
    QAction* TForm1::*Action = nullptr;
    QMenu* TForm1::*Menu = nullptr;
    // An empty QKeyCombination holds Qt::Key_unknown, the value BuildCommands tests for to leave
    // an action without a shortcut.
    QKeyCombination Shortcut = {};
    const char16_t* Icon = nullptr;
    const char16_t* Hint = nullptr;
    // The state at the start. The shortcut of a disabled action does not fire, so Escape is left
    // to the focused widget while Stop1 is off.
    bool Enabled = true;
    // May stay null for a Check row, since QAction flips the check mark by itself: WordPress1 and
    // CloseQuery1 have no handler, while SavePicture1 has one to act on the change.
    void (TForm1::*Handler)() = nullptr;
};

// In the order they appear on screen.
// clang-format off
const MenuRow MenuTable[] = {
    {.Kind = RowKind::Menu, .Name = u"F1", .Caption = u"ファイル(&F)", .Menu = &TForm1::F1},
    {.Kind = RowKind::Item, .Name = u"Open1", .Parent = &TForm1::F1, .Caption = u"読込み(&R)",
     .Action = &TForm1::Open1, .Shortcut = Qt::CTRL | Qt::Key_O, .Icon = u":/icons/open.svg", .Hint = u"読込み",
     .Handler = &TForm1::Open1Click},
    {.Kind = RowKind::Item, .Name = u"Convert1", .Parent = &TForm1::F1, .Caption = u"変換実行(&V)",
     .Action = &TForm1::Convert1, .Icon = u":/icons/convert.svg", .Hint = u"変換", .Enabled = false,
     .Handler = &TForm1::Button1Click},
    {.Kind = RowKind::Item, .Name = u"SaveAs1", .Parent = &TForm1::F1, .Caption = u"名前を付けて保存(&A)",
     .Action = &TForm1::SaveAs1, .Shortcut = Qt::CTRL | Qt::Key_S, .Icon = u":/icons/saveas.svg",
     .Hint = u"名前を付けて保存", .Enabled = false,
     .Handler = &TForm1::SaveAs1Click},
    {.Kind = RowKind::Item, .Name = u"PreCheck1", .Parent = &TForm1::F1, .Caption = u"変換前チェック(&K)",
     .Action = &TForm1::PreCheck1, .Enabled = false, .Handler = &TForm1::PreCheck1Click},
    {.Kind = RowKind::Item, .Name = u"Stop1", .Parent = &TForm1::F1, .Caption = u"中止(&T)", .Action = &TForm1::Stop1,
     .Shortcut = QKeyCombination(Qt::Key_Escape), .Enabled = false, .Handler = &TForm1::Stop1Click},
    {.Kind = RowKind::Item, .Name = u"Publish1", .Parent = &TForm1::F1, .Caption = u"WordPressに投稿(&W)...",
     .Action = &TForm1::Publish1, .Enabled = false, .Handler = &TForm1::Publish1Click},
    {.Kind = RowKind::Separator, .Name = u"N1", .Parent = &TForm1::F1, .Action = &TForm1::N1},
    {.Kind = RowKind::Menu, .Name = u"S1", .Parent = &TForm1::F1, .Caption = u"ショートカット(&S)",
     .Menu = &TForm1::S1},
    {.Kind = RowKind::Item, .Name = u"DeskTop1", .Parent = &TForm1::S1, .Caption = u"デスクトップ登録/削除(&D)",
     .Action = &TForm1::DeskTop1, .Handler = &TForm1::DeskTop1Click},
    {.Kind = RowKind::Item, .Name = u"StartUp1", .Parent = &TForm1::S1, .Caption = u"スタートアップ登録/削除(&S)",
     .Action = &TForm1::StartUp1, .Handler = &TForm1::StartUp1Click},
    {.Kind = RowKind::Item, .Name = u"StartMenu1", .Parent = &TForm1::S1, .Caption = u"スタートメニュー登録/削除(&M)",
     .Action = &TForm1::StartMenu1, .Handler = &TForm1::StartMenu1Click},
    {.Kind = RowKind::Item, .Name = u"Exit1", .Parent = &TForm1::F1, .Caption = u"終了(&X)",
     .Action = &TForm1::Exit1, .Shortcut = Qt::ALT | Qt::Key_F4, .Handler = &TForm1::Exit1Click},
    {.Kind = RowKind::Menu, .Name = u"Option1", .Caption = u"オプション(&O)", .Menu = &TForm1::Option1},
    {.Kind = RowKind::Check, .Name = u"SavePicture1", .Parent = &TForm1::Option1,
     .Caption = u"画像を取り戻して保存(&P)", .Action = &TForm1::SavePicture1, .Handler = &TForm1::SavePicture1Click},
    {.Kind = RowKind::Item, .Name = u"SetURL1", .Parent = &TForm1::Option1, .Caption = u"対象maglogのURLを設定(&U)...",
     .Action = &TForm1::SetURL1, .Enabled = false, .Handler = &TForm1::SetURL1Click},
    {.Kind = RowKind::Item, .Name = u"SetRewriteBase1", .Parent = &TForm1::Option1, .Caption = u"画像の新しいURLを設定(&W)...",
     .Action = &TForm1::SetRewriteBase1, .Enabled = false, .Handler = &TForm1::SetRewriteBase1Click},
    {.Kind = RowKind::Item, .Name = u"SetFolder1", .Parent = &TForm1::Option1,
     .Caption = u"画像保存フォルダを設定(&F)...", .Action = &TForm1::SetFolder1, .Enabled = false, .Handler = &TForm1::SetFolder1Click},
    {.Kind = RowKind::Check, .Name = u"BodyPictures1", .Parent = &TForm1::Option1, .Caption = u"本文の画像も取り戻す(&B)",
     .Action = &TForm1::BodyPictures1, .Enabled = false},
    {.Kind = RowKind::Item, .Name = u"SetMaxPictureSize1", .Parent = &TForm1::Option1,
     .Caption = u"画像の大きさの上限を設定(&L)...", .Action = &TForm1::SetMaxPictureSize1, .Enabled = false,
     .Handler = &TForm1::SetMaxPictureSize1Click},
    {.Kind = RowKind::Item, .Name = u"SetProxy1", .Parent = &TForm1::Option1, .Caption = u"画像取得のプロキシを設定(&X)...",
     .Action = &TForm1::SetProxy1, .Enabled = false, .Handler = &TForm1::SetProxy1Click},
    {.Kind = RowKind::Separator, .Name = u"N3", .Parent = &TForm1::Option1, .Action = &TForm1::N3},
    {.Kind = RowKind::Check, .Name = u"WordPress1", .Parent = &TForm1::Option1,
     .Caption = u"WordPress 向けの形式で書き出す", .Action = &TForm1::WordPress1},
    {.Kind = RowKind::Item, .Name = u"UndatedTime1", .Parent = &TForm1::Option1,
     .Caption = u"日時のない記事の日時を設定(&T)...", .Action = &TForm1::UndatedTime1, .Handler = &TForm1::UndatedTime1Click},
    {.Kind = RowKind::Item, .Name = u"SplitSize1", .Parent = &TForm1::Option1,
     .Caption = u"分けて保存する大きさを設定(&Z)...", .Action = &TForm1::SplitSize1, .Handler = &TForm1::SplitSize1Click},
    {.Kind = RowKind::Check, .Name = u"ViewSuppress1", .Parent = &TForm1::Option1, .Caption = u"経過表示しない(&N)",
     .Action = &TForm1::ViewSuppress1},
    {.Kind = RowKind::Separator, .Name = u"N2", .Parent = &TForm1::Option1, .Action = &TForm1::N2},
    {.Kind = RowKind::Check, .Name = u"CloseQuery1", .Parent = &TForm1::Option1, .Caption = u"終了時に確認(&Q)",
     .Action = &TForm1::CloseQuery1},
    {.Kind = RowKind::Check, .Name = u"SaveStatus1", .Parent = &TForm1::Option1, .Caption = u"終了時の状態を保存(&S)",
     .Action = &TForm1::SaveStatus1},
    {.Kind = RowKind::Menu, .Name = u"Help1", .Caption = u"ヘルプ(&H)", .Menu = &TForm1::Help1},
    {.Kind = RowKind::Item, .Name = u"Help2", .Parent = &TForm1::Help1, .Caption = u"ヘルプ表示(&H)",
     .Action = &TForm1::Help2, .Shortcut = QKeyCombination(Qt::Key_F1), .Icon = u":/icons/help.svg",
     .Handler = &TForm1::Help2Click},
    {.Kind = RowKind::Item, .Name = u"About1", .Parent = &TForm1::Help1, .Caption = u"バージョン情報(&A)",
     .Action = &TForm1::About1, .Handler = &TForm1::About1Click},
    {.Kind = RowKind::Item, .Name = u"Site1", .Parent = &TForm1::Help1, .Caption = u"ホームサイト表示(&S)",
     .Action = &TForm1::Site1, .Icon = u":/icons/homesite.svg", .Handler = &TForm1::Site1Click},
};
// clang-format on

struct ToolRow
{
    // A row sets either Separator or both Button and Action; BuildToolBar tests Separator first
    // and then reads nothing but the name.
    const char16_t* Name;
    QAction* TForm1::*Separator = nullptr;
    QToolButton* TForm1::*Button = nullptr;
    QAction* TForm1::*Action = nullptr; // the menu item the button copies
};

const ToolRow ToolTable[] = {
    {u"ToolButton1", &TForm1::ToolButton1}, {u"TbOpen1", nullptr, &TForm1::TbOpen1, &TForm1::Open1},
    {u"ToolButton3", &TForm1::ToolButton3}, {u"TbConvert1", nullptr, &TForm1::TbConvert1, &TForm1::Convert1},
    {u"ToolButton5", &TForm1::ToolButton5}, {u"TbSaveAs1", nullptr, &TForm1::TbSaveAs1, &TForm1::SaveAs1},
    {u"ToolButton7", &TForm1::ToolButton7},
};

// Copies a table literal up to its terminating zero. Icon and Hint may be null and are tested
// before they come here.
QString Text(const char16_t* text)
{
    return QString::fromUtf16(text);
}

// Opens the context menu of the widget with the keyboard focus as the Menu key does: at the caret
// when the widget tells where that is, otherwise in the widget's middle.
void OpenFocusContextMenu()
{
    QWidget* focus = QApplication::focusWidget();
    if (focus == nullptr)
        return;
    // An answer that is no rectangle converts to a null QRect. isValid() is false for that, and
    // also for a rectangle of zero width or height, so both fall back to the widget's middle.
    const QRect caret = focus->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    const QPoint where = caret.isValid() ? caret.center() : focus->rect().center();
    // The event carries the point twice, in the widget's own coordinates and in those of the
    // screen. sendEvent runs the handler before it returns and takes no ownership, so the event
    // can live on the stack.
    QContextMenuEvent event(QContextMenuEvent::Keyboard, where, focus->mapToGlobal(where));
    QCoreApplication::sendEvent(focus, &event);
}

// Grid rows of the PreviewPane, the push button and the OutputView, in ten-thousandths.
constexpr int PreviewRowStretch = 4469;
// The three factors add up to 10000: with 1000 pixels to share, the rows get about 447, 96 and
// 457.
constexpr int ButtonRowStretch = 956;
constexpr int OutputRowStretch = 4575;
constexpr int ClockPanelWidth = 160;

} // namespace

// Makes the central widget, a grid of one column with a row each for the preview, the button and
// the output. RunLog1 is made here and handed to Memo2's context menu, so it has no row in
// MenuTable. The widgets belong to GridPanel1, which the window takes over in setCentralWidget.
void TForm1::BuildLayout()
{
    GridPanel1 = new QWidget(this);
    GridPanel1->setObjectName(u"GridPanel1"_s);
    auto* grid = new QGridLayout(GridPanel1);
    grid->setContentsMargins(2, 2, 2, 2);
    grid->setSpacing(2);

    WebBrowser1 = new PreviewPane(GridPanel1);
    WebBrowser1->setObjectName(u"WebBrowser1"_s);
    Button1 = new QPushButton(u"maglog XML から Movable Type Format に変換(&C)"_s, GridPanel1);
    Button1->setObjectName(u"Button1"_s);
    Button1->setToolTip(u"変換"_s);
    Button1->setCursor(Qt::PointingHandCursor);
    // Button1 and the menu item Convert1 both lead to Button1Click, but no shared action ties
    // them: each has its own enabled state, so a change must be made to both.
    Button1->setEnabled(false);
    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    Memo2 = new OutputView(GridPanel1);
    Memo2->setObjectName(u"Memo2"_s);
    RunLog1 = new QAction(u"変換の記録を表示"_s, this);
    RunLog1->setObjectName(u"RunLog1"_s);
    RunLog1->setEnabled(false);
    connect(RunLog1, &QAction::triggered, this, &TForm1::RunLog1Click);
    Memo2->AddContextMenuAction(RunLog1);

    // Ignored heights let the stretch factors alone share the height among the rows.
    for (QWidget* cell :
         {static_cast<QWidget*>(WebBrowser1), static_cast<QWidget*>(Button1), static_cast<QWidget*>(Memo2)})
        cell->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    grid->addWidget(WebBrowser1, 0, 0);
    grid->addWidget(Button1, 1, 0);
    grid->addWidget(Memo2, 2, 0);
    grid->setRowStretch(0, PreviewRowStretch);
    grid->setRowStretch(1, ButtonRowStretch);
    grid->setRowStretch(2, OutputRowStretch);
    grid->setRowStretch(3, 0); // sized to its content, which is nothing
    setCentralWidget(GridPanel1);
}

// Two labels share the bar: the clock keeps its fixed width, and the message, the only one with a
// stretch factor, takes the rest. Both are added as ordinary widgets, which QStatusBar hides while
// a showMessage text is up.
void TForm1::BuildStatusBar()
{
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(u"StatusBar1"_s);
    ClockPanel = new QLabel(StatusBar1);
    ClockPanel->setObjectName(u"ClockPanel"_s);
    ClockPanel->setAlignment(Qt::AlignCenter);
    ClockPanel->setFixedWidth(ClockPanelWidth);
    MessagePanel = new QLabel(StatusBar1);
    MessagePanel->setObjectName(u"MessagePanel"_s);
    MessagePanel->setAlignment(Qt::AlignCenter);
    // Without a minimum of its own, a QLabel asks for the full width of its text, and a long
    // message would keep the window from being made narrower. With 1 the text is cut off instead.
    MessagePanel->setMinimumWidth(1);
    StatusBar1->addWidget(ClockPanel);
    StatusBar1->addWidget(MessagePanel, 1);
    setStatusBar(StatusBar1);
}

// Walks MenuTable once and appends each entry to its parent. A menu must have its row before the
// rows that name it as Parent: S1 is created and stored in the form first, then DeskTop1 finds it
// there. BuildToolBar uses the actions made here, so it has to run later.
void TForm1::BuildCommands()
{
    MainMenu1 = new QMenuBar(this);
    MainMenu1->setObjectName(u"MainMenu1"_s);
    for (const MenuRow& row : MenuTable) {
        QMenu* parent = row.Parent ? this->*row.Parent : nullptr;
        if (row.Kind == RowKind::Menu) {
            QMenu*& menu = this->*row.Menu;
            menu = parent ? parent->addMenu(Text(row.Caption)) : MainMenu1->addMenu(Text(row.Caption));
            menu->setObjectName(Text(row.Name));
            continue;
        }
        QAction*& action = this->*row.Action;
        action = row.Kind == RowKind::Separator ? parent->addSeparator() : parent->addAction(Text(row.Caption));
        action->setObjectName(Text(row.Name));
        action->setCheckable(row.Kind == RowKind::Check);
        action->setEnabled(row.Enabled);
        if (row.Shortcut.key() != Qt::Key_unknown)
            action->setShortcut(QKeySequence(row.Shortcut));
        if (row.Icon)
            action->setIcon(QIcon(Text(row.Icon)));
        if (row.Hint)
            action->setToolTip(Text(row.Hint));
        // triggered comes from the user's choice or trigger(), not from setChecked, so setting a
        // check mark in code does not run the handler. When it does run, a Check item already has
        // its new state. The lambda drops the signal's checked argument, since the handlers take
        // none.
        if (row.Handler)
            connect(action, &QAction::triggered, this, [this, handler = row.Handler] { (this->*handler)(); });
    }
    setMenuBar(MainMenu1);

    // Shift+F10 is the other key for a context menu, where the keyboard has no Menu key.
    auto* menuKey = new QAction(this);
    menuKey->setObjectName(u"MenuKey1"_s);
    menuKey->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10));
    menuKey->setShortcutContext(Qt::WindowShortcut);
    connect(menuKey, &QAction::triggered, this, &OpenFocusContextMenu);
    // An action that is in no menu or tool bar gets a working shortcut only once it is added to a
    // widget.
    addAction(menuKey);
}

// Makes the separators and buttons from ToolTable. Each button shares the QAction of its menu
// item, so a click triggers that action and runs the handler connected in BuildCommands, with no
// connection made here.
void TForm1::BuildToolBar()
{
    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(u"ToolBar1"_s);
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    ToolBar1->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // The main window's context menu lists this action for showing and hiding the bar; while it is
    // invisible, the user cannot hide the bar there.
    ToolBar1->toggleViewAction()->setVisible(false);
    for (const ToolRow& row : ToolTable) {
        if (row.Separator) {
            QAction*& separator = this->*row.Separator;
            separator = ToolBar1->addSeparator();
            separator->setObjectName(Text(row.Name));
            continue;
        }
        QToolButton*& button = this->*row.Button;
        button = new QToolButton(ToolBar1);
        button->setObjectName(Text(row.Name));
        button->setDefaultAction(this->*row.Action); // enabled, icon and hint follow the menu item
        button->setCursor(Qt::PointingHandCursor);
        button->setAutoRaise(true);
        // A widget in a tool bar is shown or hidden through the QAction that addWidget returns,
        // not by setVisible on the button.
        ToolBar1->addWidget(button);
    }
    // The button that shows the tools a narrow window has no room for.
    if (auto* more = ToolBar1->findChild<QToolButton*>(u"qt_toolbar_ext_button"_s))
        more->setAccessibleName(u"ツールバーのほかのボタン"_s);
    addToolBar(Qt::TopToolBarArea, ToolBar1);
}
