// The Qt Widgets headers most sources of the user interface include, precompiled with Core.h once for every
// library that links Qt Widgets (cmake/BuildShape.cmake).
#pragma once

#include <QAbstractButton>
#include <QCheckBox>
#include <QColor>
#include <QEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>
