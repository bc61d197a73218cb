// "Comment": the property page on which the user edits the title, the
// operator and the free comment of a measurement: the elements "Title",
// "Operator" and "Comment" of the series' property list when the page is
// given a series, else of the measurement's. The opener sets them before
// the sheet is shown; the page reads the list when it is first shown and
// stores the three texts (added when missing, also when empty) on Apply and
// OK. Neither is owned. GUI thread only.
#pragma once

#include "sheets/PropertySheet.h"

class CEditFormat;
class CMeasurementGeneric;
class CMeasurementSeries;
class CPropertyList;

class CDialogComment : public CPropertyPage {
  Q_OBJECT

 public:
  static constexpr int kDialogId = 227;
  static constexpr int kTitleId = 1149;
  static constexpr int kCommentId = 1150;
  static constexpr int kOperatorId = 1151;

  explicit CDialogComment(CMeasurementSeries* series = nullptr, CMeasurementGeneric* measurement = nullptr,
                          QWidget* parent = nullptr);

  void SetMeasurement(CMeasurementGeneric* measurement) { m_measurement = measurement; }
  // Edits `list` itself, whatever series or measurement was given.
  void SetPropertyList(CPropertyList* list) { m_givenList = list; }
  // The list being edited; null before the first showing or without either.
  CPropertyList* GetBoundList() const { return m_list; }

  // The first showing runs OnInitDialog.
  bool OnSetActive() override;
  // Binds the list and shows its texts.
  virtual void OnInitDialog();
  // Stores the texts (when a list is bound), then the base.
  bool OnApply() override;
  // OK stores too (the sheet's OK reaches pages through OnOK only).
  void OnOK() override;

  CEditFormat* TitleEdit() const { return m_title; }
  CEditFormat* CommentEdit() const { return m_comment; }
  CEditFormat* OperatorEdit() const { return m_operator; }

 private:
  void StoreTexts();

  CPropertyList* m_list = nullptr;
  CPropertyList* m_givenList = nullptr;
  CMeasurementSeries* m_series = nullptr;
  CMeasurementGeneric* m_measurement = nullptr;
  bool m_initialised = false;
  CEditFormat* m_title = nullptr;
  CEditFormat* m_comment = nullptr;
  CEditFormat* m_operator = nullptr;
};
