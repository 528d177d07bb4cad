#pragma once

#include <QWidget>

class PreviewModel;
class QAction;
class QModelIndex;
class QTreeView;

namespace convert {
class ExportDocument;
class ExportIndex;
} // namespace convert

// The preview of the loaded file (WebBrowser1): the XML file as a collapsible tree, drawn the way a
// web browser shows an XML file. Nodes are read only when they are expanded, so a very large file
// shows at once. The pane refers into the document it shows: call ShowBlank() before freeing it.
class PreviewPane : public QWidget
{
    Q_OBJECT

public:
    explicit PreviewPane(QWidget* parent = nullptr);
    ~PreviewPane() override;

    // The empty pane ("about:blank"); drops every reference into a document.
    void ShowBlank();
    bool IsBlank() const;
    // Shows document's whole file with the top level and the root element expanded, and the list of
    // entries too when it holds at most MaxEntriesShownOpen of them.
    void ShowDocument(const convert::ExportDocument& document);
    // The same for an export's index: the file is shown as it is read, an entry at a time when its
    // row is drawn or expanded. What was read below a row is let go when the row is collapsed.
    void ShowIndex(const convert::ExportIndex& index);

    static constexpr int MaxEntriesShownOpen = 1000;

    // Puts the selected row's text, as shown, on the clipboard; without a selection does nothing.
    void CopySelectedRow() const;

    QTreeView* TreeView() const { return tree_; }
    PreviewModel* Model() const { return model_; }

private:
    void ExpandTopLevels(int entryCount);
    void ExpandRow(const QModelIndex& index);
    QModelIndex FirstElementChild(const QModelIndex& parent) const;

    void ShowContextMenu(const QPoint& position);

    PreviewModel* model_ = nullptr;
    QTreeView* tree_ = nullptr;
    QAction* copyAction_ = nullptr;
};
