#pragma once
// A view made of views. Children are drawn in insertion order (later ones on top) and take the
// focus in that order. Keys and commands go to the current child (with the pre- and post-process
// children around it), mouse events to the child under the pointer, broadcasts to every child.
#include "ui/View.h"

#include <memory>
#include <string>
#include <vector>

enum class SelectDirection : uint8_t { Forward, Backward };

class Group : public View {
  public:
    explicit Group(const Rect& bounds);
    ~Group() override;

    void Draw(Canvas& canvas) override;
    bool HandleEvent(Event& event) override;
    bool Valid(uint16_t command) override;
    uint16_t Execute() override;
    void EndModal(uint16_t command) override;
    uint16_t GetHelpCtx() const override;

    // Takes ownership; returns the inserted view (nullptr when view is nullptr).
    View* Insert(std::unique_ptr<View> view);
    template <class T> T* Add(std::unique_ptr<T> view) {
        return static_cast<T*>(Insert(std::move(view)));
    }
    // Gives a child back to the caller.
    std::unique_ptr<View> Remove(View* child);

    // Inserts the view, runs it modally, takes it out again (back into view) and returns the
    // command that ended the run.
    uint16_t ExecView(std::unique_ptr<View>& view);

    View* Current() const { return m_current; }
    void SetCurrent(View* child);
    // Moves the focus to the next (or previous) selectable, visible, enabled child.
    void SelectNext(SelectDirection direction);

    const std::vector<std::unique_ptr<View>>& Children() const { return m_children; }

    // Dialog data: the children that carry data, in insertion order.
    void SetData(const std::vector<std::string>& record);
    std::vector<std::string> GetData() const;

  protected:
    // Called when an event reaches a modal group and nobody handled it.
    virtual void EventError(Event&) {}
    uint16_t EndState() const { return m_endState; }

  private:
    bool Deliver(View* child, Event& event);

    std::vector<std::unique_ptr<View>> m_children;
    View* m_current = nullptr;
    View* m_mouseOwner = nullptr; // the child that took the last press, for its release
    uint16_t m_endState = 0;
};
