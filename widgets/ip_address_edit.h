#pragma once
// Our stand-in for the Windows IPv4 address control: four octet fields framed
// as one entry, with the keyboard habits users bring from that control (a dot
// or a third digit moves on, Backspace and the arrows cross into the
// neighbouring field, a typed value above 255 becomes 255, a pasted dotted
// address fills all four fields).

#include <QWidget>
#include <array>

class QLineEdit;

class IpAddressEdit : public QWidget {
    Q_OBJECT
  public:
    explicit IpAddressEdit(QWidget* parent = nullptr);

    // First octet in the high byte. Blank fields read as 0.
    void setAddress(quint32 address);
    quint32 address() const;
    bool isBlank() const;  // all four fields empty
    void clear();
    void focusFirst();  // setFocus() lands on the first field too

    void setReadOnly(bool readOnly);
    bool isReadOnly() const { return readOnly_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  signals:
    // The user changed a field (typing, deleting, pasting); setAddress() and
    // clear() stay silent.
    void changed();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    int fieldIndex(const QObject* object) const;
    bool handleKey(int index, const QKeyEvent& key);
    void fieldEdited(int index);
    bool pasteAddress(const QString& text);
    void enterField(int index, bool selectAll);
    void leaveAtEnd(int index);

    std::array<QLineEdit*, 4> octets_{};
    bool readOnly_ = false;
};
