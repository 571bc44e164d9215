// The main window controller. It owns the program's shared state and wires the subsystems
// together; the subsystems' behaviour lives in their own classes.
#pragma once

#include <QWidget>

#include "settings/settings_file.h"

class QLabel;

class Window : public QWidget {
    Q_OBJECT
  public:
    explicit Window(QWidget* parent = nullptr);

    settings::Json set_data;
    bool autoshow = true;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void refresh_summary();

    QLabel* summary_ = nullptr;
};
