#pragma once
// Draws the pictures of the example collection: one side of a coin, made
// procedurally (flan in the metal's colour, rim, legends, a simple device,
// light from the upper left, wear and toning), on a transparent square.
#include <QImage>
#include <QJsonObject>
#include <QString>

namespace tv::example {

struct CoinPicture {
    QString file;        // file name inside the pictures folder
    QString metal;       // copper, copper-brown, bronze, brass, silver, nickel, gold, steel, billon
    QString ring;        // outer ring metal of a bimetallic coin; empty for one metal
    QString shape;       // round, irregular, polygon:N, reuleaux:N, flower:N
    QString top;         // legend along the upper edge
    QString bottom;      // legend along the lower edge
    QString center;      // text in the field ("\n" separates lines)
    QString device;      // profile, wreath, wheat, shield, owl, temple, harp, eagle, tree,
                         // vitruvian, ship, bird, plant, numeral, none
    QString facing;      // profile: left or right
    QString headgear;    // profile: none, laurel, helmet, feathers, rays, crown, wings
    QString font;        // serif (default) or sans
    bool stars = false;  // a ring of twelve stars around the field
    bool beads = false;  // a beaded border inside the rim
    bool ancient = false;  // no rim, struck off centre, worn legends
    double wear = 0.2;     // 0 = as struck, 1 = worn smooth
    QString patina;        // ancient bronze: green or brown; silver: toning
    quint32 seed = 1;      // for the irregular flan, the strike and the wear
};

// Reads a picture description from the collection's source data; `seedText`
// (the file name) seeds the random parts so that every build draws the same.
CoinPicture pictureFromJson(const QJsonObject& object, const QString& seedText);

// The picture, `size` pixels square.
QImage drawCoin(const CoinPicture& picture, int size = 300);

}  // namespace tv::example
