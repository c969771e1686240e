#pragma once

class QWidget;

namespace skin {

// Names the controls that have no text of their own after the labels beside them, as a screen
// reader finds them in a dialog: an edit, a list or a progress bar right after a text label
// becomes the label's buddy (named by it, and reached by its shortcut); a check box or radio
// button without text is named after the label that follows it. Controls in creation order,
// among the children of `dialog`; a name given before is kept.
void NameControlsByLabels(QWidget* dialog);

}  // namespace skin
