#pragma once

#include "Source/gameplay/Editor/tEditor.h"

// For as long as it lives the editor's highlighted meshes show their base colours, so that what
// is written meanwhile holds no highlight colour; the highlight comes back when it ends, also
// when the write failed. Nothing without an editor.
class EditorHighlightPause {
public:
    EditorHighlightPause() : m_editor(Editor::current())
    {
        if (m_editor != nullptr)
            m_editor->hideHighlightColors();
    }
    ~EditorHighlightPause()
    {
        if (m_editor != nullptr)
            m_editor->showHighlightColors();
    }
    EditorHighlightPause(const EditorHighlightPause&) = delete;
    EditorHighlightPause& operator=(const EditorHighlightPause&) = delete;

private:
    Editor* m_editor;
};
