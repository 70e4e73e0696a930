#pragma once
// Measured features as a QIF 3.0 results document (QIFDocument), written
// with QXmlStreamWriter. The document validates against the standard's
// schema (measure/qif3-schema/QIFDocument.xsd).

#include <QIODevice>
#include <QString>

#include <span>

#include "measure/results.h"

namespace measure::qif {

struct DocumentInfo {
    // Header/Application: the program that measured (e.g. "qmxhost",
    // "kovra-fit") and its maker.
    QString application;
    QString organization = QStringLiteral("KOVRA");
    Units units = Units::kMillimetre;  // FileUnits: every length of the features and hits
    // QPId, a UUID ("xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx"); empty: a new one.
    QString uuid;
    // Version/TimeCreated, ISO 8601 with zone; empty: now, in UTC.
    QString timeCreated;
};

// Writes the document to an open device: Version, Header, FileUnits, the
// feature definitions, nominals and items of the features (without a plan,
// the nominals carry the measured values, since the schema ties every item
// to a nominal), and MeasurementResults whose MeasuredFeatures hold one
// <Kind>FeatureMeasurement a feature (its geometry, Form, the least-squares
// algorithm, a PointList naming its hits) and whose MeasuredPointSets hold
// the hits (ball centres, their surface normals — the reverse of the
// approach directions — the probe radius). Features without a fit are left
// out. False, with `error`, when the device failed.
bool WriteDocument(QIODevice& device, std::span<const MeasuredFeature> features,
                   const DocumentInfo& info, QString& error);

// The same into a file, written beside it and renamed into place, so that a
// failure leaves an existing file as it was.
bool WriteFile(const QString& path, std::span<const MeasuredFeature> features,
               const DocumentInfo& info, QString& error);

}  // namespace measure::qif
