#pragma once
// The dialog that renames the eighteen field labels.
namespace tv {

// "Set Field Names": one entry for each label, bound to the label itself
// (Field1 to Field18), beside its default. OK writes all eighteen labels to
// the settings file; "Reset to Defaults" puts the defaults back into the
// entries; Cancel writes nothing. The labels edited stay in memory whatever
// closes the dialog.
void CustomNames();

}  // namespace tv
