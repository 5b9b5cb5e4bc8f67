#pragma once
// The CSV conversions as the main window's File menu starts them: a file
// dialog for the file to convert, the progress window while records are
// copied, and the error box when the run stops. The main window does
// nothing before or after them; its open collection is left alone.
namespace tv {

// "Convert To .CSV (comma-delimited) File...": a collection file to an
// exchange file of the same name with the extension CSV.
void ToCSV();
// "Convert From .CSV (comma-delimited) File...": an exchange file to a new
// collection file of the same name with the extension TVL.
void FromCSV();

}  // namespace tv
